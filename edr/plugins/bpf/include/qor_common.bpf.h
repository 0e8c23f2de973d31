/* qor_common.bpf.h — the kernel-side library every object is built with:
 * shared maps, header and task fillers, file records, path builders and the
 * self-pid and path-prefix filters. */
#ifndef QOR_COMMON_BPF_H
#define QOR_COMMON_BPF_H

#include "vmlinux.h"
#include <bpf/bpf_core_read.h>
#include <bpf/bpf_helpers.h>
#include <bpf/bpf_tracing.h>

#include "qor_records.h"

#define QOR_HALF (QOR_BUF_SIZE / 2)
#define QOR_HALF_MASK (QOR_HALF - 1)
#define QOR_NAME_MAX 4096
#define QOR_PATH_DEPTH 20
#define QOR_SELF_DEPTH 8

/* Scratch slots of `bufs`. */
#define QOR_SLOT_PATH 0
#define QOR_SLOT_RECORD 2
#define QOR_SLOT_TRIE 4

struct qor_buf { char data[QOR_BUF_SIZE]; };
struct qor_large_buf { char data[QOR_LARGE_BUF_SIZE]; };

struct {
  __uint(type, BPF_MAP_TYPE_PERCPU_ARRAY);
  __uint(max_entries, 6);
  __type(key, __u32);
  __type(value, struct qor_buf);
} bufs SEC(".maps");

struct {
  __uint(type, BPF_MAP_TYPE_ARRAY);
  __uint(max_entries, 6);
  __type(key, __u32);
  __type(value, struct qor_large_buf);
} large_bufs SEC(".maps");

struct {
  __uint(type, BPF_MAP_TYPE_ARRAY);
  __uint(max_entries, 1);
  __type(key, __u32);
  __type(value, __u64);
} kernel_version SEC(".maps");

struct {
  __uint(type, BPF_MAP_TYPE_LPM_TRIE);
  __uint(max_entries, 1024);
  __uint(map_flags, BPF_F_NO_PREALLOC);
  __type(key, struct qor_trie_key);
  __type(value, struct qor_trie_value);
} prefix_tree SEC(".maps");

struct {
  __uint(type, BPF_MAP_TYPE_LPM_TRIE);
  __uint(max_entries, 256);
  __uint(map_flags, BPF_F_NO_PREALLOC);
  __type(key, struct qor_trie_key);
  __type(value, __u32);
} read_filter_suffix_tree SEC(".maps");

struct {
  __uint(type, BPF_MAP_TYPE_LPM_TRIE);
  __uint(max_entries, 256);
  __uint(map_flags, BPF_F_NO_PREALLOC);
  __type(key, struct qor_trie_key);
  __type(value, __u32);
} read_filter_contains_tree SEC(".maps");

struct {
  __uint(type, BPF_MAP_TYPE_LPM_TRIE);
  __uint(max_entries, 256);
  __uint(map_flags, BPF_F_NO_PREALLOC);
  __type(key, struct qor_trie_key);
  __type(value, __u32);
} read_filter_prefix_tree SEC(".maps");

struct {
  __uint(type, BPF_MAP_TYPE_HASH);
  __uint(max_entries, 64);
  __type(key, __u32);
  __type(value, __u8);
} self_pids SEC(".maps");

/* Entry 0 is non-zero once user space wrote a path rule into `prefix_tree`:
 * without rules no program needs to build a path only to decide it. */
struct {
  __uint(type, BPF_MAP_TYPE_ARRAY);
  __uint(max_entries, 1);
  __type(key, __u32);
  __type(value, __u32);
} path_rules_present SEC(".maps");

struct {
  __uint(type, BPF_MAP_TYPE_HASH);
  __uint(max_entries, 1024);
  __type(key, __u64);
  __type(value, struct qor_trace_ctx);
} __trace_ctx_map SEC(".maps");

static __always_inline void *qor_buf(__u32 slot) { return bpf_map_lookup_elem(&bufs, &slot); }

static __always_inline void *qor_large_buf(__u32 slot) { return bpf_map_lookup_elem(&large_bufs, &slot); }

static __always_inline __u64 qor_kernel_version(void) {
  __u32 key = 0;
  __u64 *v = bpf_map_lookup_elem(&kernel_version, &key);
  return v ? *v : 0;
}

/* ---- filters ---- */

/* True when the current task or one of its next seven ancestors is ours. */
static __always_inline bool qor_is_self(void) {
  struct task_struct *task = (struct task_struct *)bpf_get_current_task();
  for (int i = 0; i < QOR_SELF_DEPTH; i++) {
    if (!task) return false;
    __u32 tgid = BPF_CORE_READ(task, tgid);
    if (bpf_map_lookup_elem(&self_pids, &tgid)) return true;
    task = BPF_CORE_READ(task, real_parent);
  }
  return false;
}

static __always_inline bool qor_has_path_rules(void) {
  __u32 key = 0;
  __u32 *v = bpf_map_lookup_elem(&path_rules_present, &key);
  return v && *v;
}

/* The path-rule decision for `path` and one event bit: true keeps the event. */
static __always_inline bool qor_path_allowed(const char *path, __u32 event_bit) {
  struct qor_trie_key *key = qor_buf(QOR_SLOT_TRIE);
  if (!key) return true;
  key->prefix_len = QOR_TRIE_BUF_LEN * 8;
  bpf_probe_read_kernel(key->buf, QOR_TRIE_BUF_LEN, path);
  struct qor_trie_value *v = bpf_map_lookup_elem(&prefix_tree, key);
  if (!v) return true;
  if (v->mask & event_bit) return v->decision != PATH_DECISION_IGNORE;
  return v->decision != PATH_DECISION_ACCEPT;
}

/* ---- task information ---- */

static __always_inline void qor_fill_creds(struct qor_task_creds *c, const struct cred *cred) {
  c->uid = BPF_CORE_READ(cred, uid.val);
  c->gid = BPF_CORE_READ(cred, gid.val);
  c->suid = BPF_CORE_READ(cred, suid.val);
  c->sgid = BPF_CORE_READ(cred, sgid.val);
  c->euid = BPF_CORE_READ(cred, euid.val);
  c->egid = BPF_CORE_READ(cred, egid.val);
  c->fsuid = BPF_CORE_READ(cred, fsuid.val);
  c->fsgid = BPF_CORE_READ(cred, fsgid.val);
}

static __always_inline void qor_fill_task_creds(struct qor_task_creds *c, struct task_struct *task) {
  qor_fill_creds(c, BPF_CORE_READ(task, cred));
}

static __always_inline void qor_fill_namespaces(struct qor_user_ns_info *ns, struct task_struct *task) {
  __builtin_memset(ns, 0, sizeof(*ns));
  struct user_namespace *user_ns = BPF_CORE_READ(task, mm, user_ns);
  if (user_ns) {
    ns->user_ns = BPF_CORE_READ(user_ns, ns.inum);
    ns->owner = BPF_CORE_READ(user_ns, owner.val);
    ns->group = BPF_CORE_READ(user_ns, group.val);
  }
  struct nsproxy *p = BPF_CORE_READ(task, nsproxy);
  if (!p) return;
  if (bpf_core_field_exists(p->time_ns_for_children))
    ns->time_ns_for_children = BPF_CORE_READ(p, time_ns_for_children, ns.inum);
  if (bpf_core_field_exists(p->cgroup_ns)) ns->cgroup_ns = BPF_CORE_READ(p, cgroup_ns, ns.inum);
  ns->ipc_ns = BPF_CORE_READ(p, ipc_ns, ns.inum);
  ns->mnt_ns = BPF_CORE_READ(p, mnt_ns, ns.inum);
  ns->net_ns = BPF_CORE_READ(p, net_ns, ns.inum);
  if (bpf_core_field_exists(p->time_ns)) ns->time_ns = BPF_CORE_READ(p, time_ns, ns.inum);
  ns->uts_ns = BPF_CORE_READ(p, uts_ns, ns.inum);
}

static __always_inline __s32 qor_pid_nr(struct pid *pid) {
  if (!pid) return 0;
  return BPF_CORE_READ(pid, numbers[0].nr);
}

static __always_inline void qor_fill_task_info(struct qor_task_info *ti, struct task_struct *task) {
  qor_fill_task_creds(&ti->creds, task);
  ti->pid = BPF_CORE_READ(task, pid);
  ti->tgid = BPF_CORE_READ(task, tgid);
  if (bpf_core_field_exists(task->self_exec_id)) {
    ti->self_exec_id = BPF_CORE_READ(task, self_exec_id);
    ti->parent_exec_id = BPF_CORE_READ(task, parent_exec_id);
  }
  ti->flags = BPF_CORE_READ(task, flags);
  ti->start_time = BPF_CORE_READ(task, start_time);
  ti->ppid = BPF_CORE_READ(task, real_parent, tgid);
  ti->pgid = qor_pid_nr(BPF_CORE_READ(task, signal, pids[PIDTYPE_PGID]));
  ti->sid = qor_pid_nr(BPF_CORE_READ(task, signal, pids[PIDTYPE_SID]));
  BPF_CORE_READ_INTO(&ti->comm, task, comm);
  ti->comm_size = QOR_COMM_LEN;
#pragma unroll
  for (int i = 0; i < QOR_COMM_LEN; i++) {
    if (ti->comm[i] == 0) {
      ti->comm_size = i;
      break;
    }
  }
  qor_fill_namespaces(&ti->ns, task);
}

static __always_inline void qor_init_header(struct qor_event_header *h, __u32 type) {
  h->magic = QOR_BPF_MAGIC;
  h->header_size = sizeof(struct qor_event_header);
  h->ctime = bpf_ktime_get_ns();
  h->type = type;
  h->meta.cnt = 0;
  h->meta.ts = 0;
}

static __always_inline void qor_fill_header(struct qor_event_header *h, __u32 type, struct task_struct *task) {
  qor_init_header(h, type);
  qor_fill_task_info(&h->task, task);
}

static __always_inline void qor_copy_task(struct qor_task_info *to, const struct qor_task_info *from) {
  to->creds = from->creds;
  to->pid = from->pid;
  to->tgid = from->tgid;
  to->ppid = from->ppid;
}

/* ---- files and paths ---- */

struct inode___old_times {
  struct timespec64 i_atime;
  struct timespec64 i_mtime;
  struct timespec64 i_ctime;
};

static __always_inline __u64 qor_ts(__s64 sec, __u64 nsec) {
  return sec < 0 ? 0 : (__u64)sec * 1000000000ULL + nsec;
}

static __always_inline void qor_fill_file_info(struct qor_file_info *fi, struct inode *inode) {
  fi->device = BPF_CORE_READ(inode, i_sb, s_dev);
  fi->mode = BPF_CORE_READ(inode, i_mode);
  fi->user = BPF_CORE_READ(inode, i_uid.val);
  fi->group = BPF_CORE_READ(inode, i_gid.val);
  fi->inode = BPF_CORE_READ(inode, i_ino);
  fi->size = BPF_CORE_READ(inode, i_size);
  if (bpf_core_field_exists(inode->i_atime_sec)) {
    fi->atime = qor_ts(BPF_CORE_READ(inode, i_atime_sec), BPF_CORE_READ(inode, i_atime_nsec));
    fi->mtime = qor_ts(BPF_CORE_READ(inode, i_mtime_sec), BPF_CORE_READ(inode, i_mtime_nsec));
    fi->ctime = qor_ts(BPF_CORE_READ(inode, i_ctime_sec), BPF_CORE_READ(inode, i_ctime_nsec));
  } else {
    struct inode___old_times *old = (void *)inode;
    fi->atime = qor_ts(BPF_CORE_READ(old, i_atime.tv_sec), BPF_CORE_READ(old, i_atime.tv_nsec));
    fi->mtime = qor_ts(BPF_CORE_READ(old, i_mtime.tv_sec), BPF_CORE_READ(old, i_mtime.tv_nsec));
    fi->ctime = qor_ts(BPF_CORE_READ(old, i_ctime.tv_sec), BPF_CORE_READ(old, i_ctime.tv_nsec));
  }
}

/* Builds the path of `dentry` into the scratch buffer, growing downwards from
 * its middle; with `vfsmnt` set it crosses mount points up to the root.
 * Returns the offset of the string in the buffer. */
static __always_inline __u32 qor_build_path(char *buf, struct dentry *dentry, struct vfsmount *vfsmnt) {
  struct mount *mnt = vfsmnt ? container_of(vfsmnt, struct mount, mnt) : 0;
  __u32 pos = QOR_HALF;
  buf[QOR_HALF - 1] = 0;
  for (int i = 0; i < QOR_PATH_DEPTH; i++) {
    struct dentry *parent = BPF_CORE_READ(dentry, d_parent);
    struct dentry *mnt_root = vfsmnt ? BPF_CORE_READ(vfsmnt, mnt_root) : 0;
    if (vfsmnt && dentry == mnt_root) {
      struct mount *parent_mnt = BPF_CORE_READ(mnt, mnt_parent);
      if (parent_mnt && parent_mnt != mnt) {
        dentry = BPF_CORE_READ(mnt, mnt_mountpoint);
        mnt = parent_mnt;
        vfsmnt = &parent_mnt->mnt;
        continue;
      }
      break;
    }
    if (dentry == parent) break;
    __u32 len = BPF_CORE_READ(dentry, d_name.len) + 1;
    if (len > QOR_NAME_MAX) len = QOR_NAME_MAX;
    __u32 off = (pos - len) & QOR_HALF_MASK;
    const unsigned char *name = BPF_CORE_READ(dentry, d_name.name);
    __u64 size = len;
    barrier_var(size);
    size &= (2 * QOR_NAME_MAX - 1);
    barrier_var(off);
    off &= QOR_HALF_MASK;
    long n = bpf_probe_read_kernel_str(&buf[off], size, name);
    if (n > 1) {
      buf[(off + n - 1) & (QOR_BUF_SIZE - 1)] = '/';
      pos = off;
    }
    dentry = parent;
  }
  if (pos == QOR_HALF) {
    const unsigned char *name = BPF_CORE_READ(dentry, d_name.name);
    bpf_probe_read_kernel_str(buf, QOR_NAME_MAX, name);
    return 0;
  }
  pos = (pos - 1) & QOR_HALF_MASK;
  buf[pos] = '/';
  buf[QOR_HALF - 1] = 0;
  return pos;
}

/* Copies the path of `f` (across mounts when `full`) into `out` (1024 bytes). */
static __always_inline void qor_file_path(char *out, struct file *f, bool full) {
  char *buf = qor_buf(QOR_SLOT_PATH);
  if (!buf || !f) return;
  struct dentry *d = BPF_CORE_READ(f, f_path.dentry);
  struct vfsmount *m = full ? BPF_CORE_READ(f, f_path.mnt) : 0;
  __u32 start = qor_build_path(buf, d, m) & QOR_HALF_MASK;
  bpf_probe_read_kernel_str(out, QOR_PATH_LEN, &buf[start]);
}

/* ---- saved probe context ---- */

static __always_inline __u64 qor_ctx_key(__u32 type) {
  return ((__u64)type << 32) | (__u32)bpf_get_current_pid_tgid();
}

static __always_inline int qor_save_ctx(__u32 type, const __u64 args[6], __u64 extra) {
  struct qor_trace_ctx c = {};
#pragma unroll
  for (int i = 0; i < 6; i++) c.args[i] = args[i];
  c.extra = extra;
  c.id = qor_ctx_key(type);
  return bpf_map_update_elem(&__trace_ctx_map, &c.id, &c, BPF_ANY);
}

static __always_inline struct qor_trace_ctx *qor_load_ctx(__u32 type) {
  __u64 key = qor_ctx_key(type);
  return bpf_map_lookup_elem(&__trace_ctx_map, &key);
}

static __always_inline void qor_delete_ctx(struct qor_trace_ctx *c) {
  __u64 key = c->id;
  bpf_map_delete_elem(&__trace_ctx_map, &key);
}

#endif
