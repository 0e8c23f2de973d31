// procmon_mod.bpf.c — the process monitor's kernel programs: executions,
// exits, forks, credential changes, writable-and-executable mappings and
// protection changes, the start-up task-list walk and the clock record.
//
// Each hook exists twice where the kernel may lack kprobes: the kprobe
// programs and raw-tracepoint programs that write the same records. User
// space loads one set, chosen by a capability check.
#include "qor_common.bpf.h"

char LICENSE[] SEC("license") = "GPL";

#define QOR_NR_MMAP 9
#define QOR_NR_MPROTECT 10
#define QOR_NR_CHMOD 90
#define QOR_NR_SETUID 105
#define QOR_NR_SETGID 106
#define QOR_NR_SETREUID 113
#define QOR_NR_SETREGID 114
#define QOR_NR_SETRESUID 117
#define QOR_NR_SETRESGID 119
#define QOR_NR_SETFSUID 122
#define QOR_NR_SETFSGID 123
#define QOR_NR_CLOCK_GETTIME 228
#define QOR_NR_FCHMODAT 268
#define QOR_NR_FCHMODAT2 452

#define QOR_SLOT_EXEC 3
#define QOR_PROT_WRITE 2
#define QOR_PROT_EXEC 4
#define QOR_MAP_ANONYMOUS 0x20
#define QOR_TASKLIST_MAX_SENT 8192

struct {
  __uint(type, BPF_MAP_TYPE_PROG_ARRAY);
  __uint(max_entries, 16);
  __type(key, __u32);
  __type(value, __u32);
} exec_prog_array SEC(".maps");

// Tail calls only reach programs of the caller's own type, so the
// raw-tracepoint chain has its own array.
struct {
  __uint(type, BPF_MAP_TYPE_PROG_ARRAY);
  __uint(max_entries, 16);
  __type(key, __u32);
  __type(value, __u32);
} exec_prog_array_tp SEC(".maps");

// Perf arrays are sized by libbpf to the CPU count, so every CPU has a slot.
struct {
  __uint(type, BPF_MAP_TYPE_PERF_EVENT_ARRAY);
  __type(key, int);
  __type(value, __u32);
} exec_map SEC(".maps");

struct {
  __uint(type, BPF_MAP_TYPE_PERF_EVENT_ARRAY);
  __type(key, int);
  __type(value, __u32);
} event_map SEC(".maps");

struct {
  __uint(type, BPF_MAP_TYPE_PERF_EVENT_ARRAY);
  __type(key, int);
  __type(value, __u32);
} timekeeper_map SEC(".maps");

struct {
  __uint(type, BPF_MAP_TYPE_PERF_EVENT_ARRAY);
  __type(key, int);
  __type(value, __u32);
} tasklist_map SEC(".maps");

struct {
  __uint(type, BPF_MAP_TYPE_LRU_HASH);
  __uint(max_entries, 128);
  __type(key, __u64);
  __type(value, struct qor_exec_event);
} exec_events SEC(".maps");

struct {
  __uint(type, BPF_MAP_TYPE_LRU_HASH);
  __uint(max_entries, 128);
  __type(key, __u64);
  __type(value, struct qor_event_header);
} event_header_map SEC(".maps");

struct {
  __uint(type, BPF_MAP_TYPE_LRU_HASH);
  __uint(max_entries, 128);
  __type(key, __u32);
  __type(value, int);
} skip_exit_map SEC(".maps");

struct {
  __uint(type, BPF_MAP_TYPE_LRU_HASH);
  __uint(max_entries, 512);
  __type(key, __u64);
  __type(value, int);
} fork_child_map SEC(".maps");

#define QOR_ONE_ENTRY(name, ktype, vtype) \
  struct {                                \
    __uint(type, BPF_MAP_TYPE_ARRAY);     \
    __uint(max_entries, 1);               \
    __type(key, ktype);                   \
    __type(value, vtype);                 \
  } name SEC(".maps")

QOR_ONE_ENTRY(sent_clock, __u32, __u64);
QOR_ONE_ENTRY(init_task_address, int, __u64);
QOR_ONE_ENTRY(current_task_address, int, __u64);
QOR_ONE_ENTRY(sent_tasklist, __u32, __u64);
QOR_ONE_ENTRY(tasklist_events_sent, int, __u64);
QOR_ONE_ENTRY(debug_enabled, int, char);

static __always_inline struct task_struct *qor_current(void) {
  return (struct task_struct *)bpf_get_current_task();
}

static __always_inline __u64 *qor_entry(void *map) {
  int key = 0;
  return bpf_map_lookup_elem(map, &key);
}

// ---------------------------------------------------------------- exec chain

// Copies a process memory area of at most 7168 bytes; its size, or 0 when
// the area is absent or unreadable.
static __always_inline __u32 read_area(char *dst, unsigned long start, unsigned long end) {
  if (!start || end <= start) return 0;
  __u64 len = end - start;
  if (len > QOR_ARGS_LEN) len = QOR_ARGS_LEN;
  barrier_var(len);
  if (len == 0 || len > QOR_ARGS_LEN) return 0;
  return bpf_probe_read_user(dst, len, (void *)start) == 0 ? len : 0;
}

static __always_inline int exec_connector(void *ctx, void *prog_array) {
  if (qor_is_self()) return 0;
  // Built in per-CPU scratch: concurrent executions on other CPUs never
  // share it.
  struct qor_exec_event *e = qor_buf(QOR_SLOT_EXEC);
  if (!e) return 0;
  struct task_struct *task = qor_current();
  qor_fill_header(&e->header, EVENT_TYPE_PROCESS_EXEC, task);
  struct mm_struct *mm = BPF_CORE_READ(task, mm);
  struct file *exe = BPF_CORE_READ(mm, exe_file);
  bpf_probe_read_kernel(&e->args.image, sizeof(e->args.image), (void *)0);
  if (exe) qor_fill_file_info(&e->args.image, BPF_CORE_READ(exe, f_inode));

  e->args.argv_size = read_area(e->args.argv, BPF_CORE_READ(mm, arg_start), BPF_CORE_READ(mm, arg_end));
  e->args.env_size = read_area(e->args.env, BPF_CORE_READ(mm, env_start), BPF_CORE_READ(mm, env_end));
  __u64 id = bpf_get_current_pid_tgid();
  if (bpf_map_update_elem(&exec_events, &id, e, BPF_ANY)) return 0;
  bpf_tail_call(ctx, prog_array, 1);
  return 0;
}

static __always_inline int exec_fill_dentry_path(void *ctx, void *prog_array) {
  __u64 id = bpf_get_current_pid_tgid();
  struct qor_exec_event *e = bpf_map_lookup_elem(&exec_events, &id);
  if (!e) return 0;
  struct file *exe = BPF_CORE_READ(qor_current(), mm, exe_file);
  qor_file_path(e->args.image.dentry_path, exe, false);
  bpf_tail_call(ctx, prog_array, 2);
  return 0;
}

static __always_inline int exec_fill_file_path(void *ctx, void *prog_array) {
  __u64 id = bpf_get_current_pid_tgid();
  struct qor_exec_event *e = bpf_map_lookup_elem(&exec_events, &id);
  if (!e) return 0;
  struct file *exe = BPF_CORE_READ(qor_current(), mm, exe_file);
  qor_file_path(e->args.image.path, exe, true);
  if (qor_has_path_rules() && !qor_path_allowed(e->args.image.path, EVENT_TYPE_PROCESS_EXEC)) {
    bpf_map_delete_elem(&exec_events, &id);
    return 0;
  }
  bpf_tail_call(ctx, prog_array, 3);
  return 0;
}

static __always_inline int exec_send_event(void *ctx) {
  __u64 id = bpf_get_current_pid_tgid();
  struct qor_exec_event *e = bpf_map_lookup_elem(&exec_events, &id);
  if (!e) return 0;
  e->header.ctime = bpf_ktime_get_ns();
  bpf_perf_event_output(ctx, &exec_map, BPF_F_CURRENT_CPU, e, sizeof(*e));
  bpf_map_delete_elem(&exec_events, &id);
  return 0;
}

SEC("kprobe/proc_exec_connector")
int qor_sched_proc_exec_connector(struct pt_regs *ctx) { return exec_connector(ctx, &exec_prog_array); }
SEC("kprobe/qor_proc_exec_fill_dentry_path")
int qor_proc_exec_fill_dentry_path(struct pt_regs *ctx) { return exec_fill_dentry_path(ctx, &exec_prog_array); }
SEC("kprobe/qor_proc_exec_fill_file_path")
int qor_proc_exec_fill_file_path(struct pt_regs *ctx) { return exec_fill_file_path(ctx, &exec_prog_array); }
SEC("kprobe/qor_proc_exec_send_event")
int qor_proc_exec_send_event(struct pt_regs *ctx) { return exec_send_event(ctx); }

SEC("raw_tracepoint/sched_process_exec")
int qor_raw_sched_proc_exec(struct bpf_raw_tracepoint_args *ctx) { return exec_connector(ctx, &exec_prog_array_tp); }
SEC("raw_tp")
int qor_raw_exec_fill_dentry_path(struct bpf_raw_tracepoint_args *ctx) {
  return exec_fill_dentry_path(ctx, &exec_prog_array_tp);
}
SEC("raw_tp")
int qor_raw_exec_fill_file_path(struct bpf_raw_tracepoint_args *ctx) {
  return exec_fill_file_path(ctx, &exec_prog_array_tp);
}
SEC("raw_tp")
int qor_raw_exec_send_event(struct bpf_raw_tracepoint_args *ctx) { return exec_send_event(ctx); }

// Exec marks: while an exec call is under way, the exit of the thread-group
// leader it replaces is not reported.
static __always_inline int exec_mark(void) {
  __u32 tgid = bpf_get_current_pid_tgid() >> 32;
  int one = 1;
  bpf_map_update_elem(&skip_exit_map, &tgid, &one, BPF_ANY);
  return 0;
}

static __always_inline int exec_unmark(void) {
  __u32 tgid = bpf_get_current_pid_tgid() >> 32;
  bpf_map_delete_elem(&skip_exit_map, &tgid);
  return 0;
}

SEC("kprobe/__x64_sys_execve") int qor_kprobe_sched_execve_skip_exit(void *ctx) { return exec_mark(); }
SEC("kretprobe/__x64_sys_execve") int qor_kretprobe_sched_execve_skip_exit(void *ctx) { return exec_unmark(); }
SEC("kprobe/__x64_sys_execveat") int qor_kprobe_sched_execveat_skip_exit(void *ctx) { return exec_mark(); }
SEC("kretprobe/__x64_sys_execveat") int qor_kretprobe_sched_execveat_skip_exit(void *ctx) { return exec_unmark(); }
SEC("kprobe/do_execve") int qor_kprobe_do_execve_skip_exit(void *ctx) { return exec_mark(); }
SEC("kretprobe/do_execve") int qor_kretprobe_do_execve_skip_exit(void *ctx) { return exec_unmark(); }
SEC("kprobe/sys_execve") int qor_kprobe_sys_execve_skip_exit(void *ctx) { return exec_mark(); }
SEC("kretprobe/sys_execve") int qor_kretprobe_sys_execve_skip_exit(void *ctx) { return exec_unmark(); }

static __always_inline long qor_exit_nr(struct bpf_raw_tracepoint_args *ctx) {
  struct pt_regs *regs = (struct pt_regs *)ctx->args[0];
  return BPF_CORE_READ(regs, orig_ax);
}

// Without the exec probes the exec in progress is read from the exiting
// leader's signal record: while another thread of the group executes a new
// program, the kernel names that thread there and makes the old leader exit.
// Hooking every system call to keep marks would cost each call of the host.
struct signal_struct___old {
  struct task_struct *group_exit_task;
};

static __always_inline bool qor_replaced_by_exec(struct task_struct *task) {
  struct signal_struct *sig = BPF_CORE_READ(task, signal);
  struct task_struct *exec_task = 0;
  if (bpf_core_field_exists(sig->group_exec_task)) {
    exec_task = BPF_CORE_READ(sig, group_exec_task);
  } else {
    struct signal_struct___old *old = (void *)sig;
    if (bpf_core_field_exists(old->group_exit_task)) exec_task = BPF_CORE_READ(old, group_exit_task);
  }
  return exec_task && exec_task != task;
}

// ---------------------------------------------------------------- exit

SEC("kprobe/do_exit")
int qor_kprobe_do_exit(struct pt_regs *ctx) {
  struct qor_event_header *h = qor_buf(QOR_SLOT_RECORD);
  if (!h) return 0;
  qor_fill_header(h, EVENT_TYPE_PROCESS_EXIT, qor_current());
  __u64 id = bpf_get_current_pid_tgid();
  bpf_map_update_elem(&event_header_map, &id, h, BPF_ANY);
  return 0;
}

static __always_inline int process_exit(void *ctx) {
  __u64 id = bpf_get_current_pid_tgid();
  __u32 tgid = id >> 32;
  // Threads first: the cheapest test drops most exits.
  if ((__u32)id != tgid) return 0;
  if (qor_is_self()) return 0;
  struct qor_event_header *saved = bpf_map_lookup_elem(&event_header_map, &id);
  int *mark = bpf_map_lookup_elem(&skip_exit_map, &tgid);
  if (mark && *mark) {
    bpf_map_delete_elem(&skip_exit_map, &tgid);
    return 0;
  }
  struct task_struct *task = qor_current();
  if (qor_replaced_by_exec(task)) return 0;
  struct qor_exit_event *e = qor_buf(QOR_SLOT_RECORD);
  if (!e) return 0;
  e->error_code = BPF_CORE_READ(task, exit_code) >> 8;
  e->signal = BPF_CORE_READ(task, exit_signal);
  __u32 flags = BPF_CORE_READ(task, flags);
  e->fork_no_exec = flags & QOR_PF_FORKNOEXEC;
  e->pad0 = 0;
  if (flags & QOR_PF_KTHREAD) return 0;
  qor_fill_header(&e->header, EVENT_TYPE_PROCESS_EXIT, task);
  if (saved) {
    if (saved->task.flags & QOR_PF_KTHREAD) return 0;
    qor_copy_task(&e->header.task, &saved->task);
    e->header.type = saved->type;
  }
  e->header.ctime = bpf_ktime_get_ns();
  bpf_perf_event_output(ctx, &event_map, BPF_F_CURRENT_CPU, e, sizeof(*e));
  if (saved) bpf_map_delete_elem(&event_header_map, &id);
  return 0;
}

SEC("tracepoint/sched/sched_process_exit")
int tracepoint__sched__qor_sched_proc_exit(void *ctx) { return process_exit(ctx); }

SEC("raw_tracepoint/sched_process_exit")
int qor_raw_sched_proc_exit(struct bpf_raw_tracepoint_args *ctx) { return process_exit(ctx); }

// ---------------------------------------------------------------- fork

static __always_inline int process_fork(void *ctx, struct task_struct *parent, __s32 child_pid,
                                        __s32 child_tgid) {
  // New threads are the most frequent forks and the cheapest to drop.
  if (child_pid != child_tgid) {
    char *debug = (char *)qor_entry(&debug_enabled);
    if (!debug || !*debug) return 0;
  }
  struct task_struct *task = qor_current();
  struct mm_struct *mm = BPF_CORE_READ(task, mm);
  if (!mm) return 0;
  if (qor_is_self()) return 0;
  if (qor_has_path_rules()) {
    struct qor_buf *path = qor_buf(1);
    if (!path) return 0;
    qor_file_path(path->data, BPF_CORE_READ(mm, exe_file), true);
    if (!qor_path_allowed(path->data, EVENT_TYPE_PROCESS_FORK)) return 0;
  }
  struct qor_fork_event *e = qor_buf(QOR_SLOT_RECORD);
  if (!e) return 0;
  qor_fill_header(&e->header, EVENT_TYPE_PROCESS_FORK, parent);
  e->parent_pid = BPF_CORE_READ(parent, pid);
  e->parent_tgid = BPF_CORE_READ(parent, tgid);
  e->child_pid = child_pid;
  e->child_tgid = child_tgid;
  e->header.ctime = bpf_ktime_get_ns();
  bpf_perf_event_output(ctx, &event_map, BPF_F_CURRENT_CPU, e, sizeof(*e));
  return 0;
}

SEC("raw_tracepoint/sched_process_fork")
int qor_sched_process_fork_raw_tracepoint(struct bpf_raw_tracepoint_args *ctx) {
  struct task_struct *parent = (struct task_struct *)ctx->args[0];
  struct task_struct *child = (struct task_struct *)ctx->args[1];
  return process_fork(ctx, parent, BPF_CORE_READ(child, pid), BPF_CORE_READ(child, tgid));
}

SEC("tracepoint/sched/sched_process_fork")
int qor_sched_process_fork_tracepoint(struct trace_event_raw_sched_process_fork *ctx) {
  __u64 id = bpf_get_current_pid_tgid();
  __s32 child_pid = ctx->child_pid;
  __s32 child_tgid = child_pid;
  int *saved = bpf_map_lookup_elem(&fork_child_map, &id);
  if (saved) {
    child_tgid = *saved;
    bpf_map_delete_elem(&fork_child_map, &id);
  }
  return process_fork(ctx, qor_current(), child_pid, child_tgid);
}

SEC("kprobe/cgroup_post_fork")
int qor_sched_process_fork_cgroup_kprobe(struct pt_regs *ctx) {
  struct task_struct *child = (struct task_struct *)PT_REGS_PARM1(ctx);
  __u64 id = bpf_get_current_pid_tgid();
  int tgid = BPF_CORE_READ(child, tgid);
  bpf_map_update_elem(&fork_child_map, &id, &tgid, BPF_ANY);
  return 0;
}

// ---------------------------------------------------------------- credentials

static __always_inline int send_creds(void *ctx, const struct qor_task_creds *old_c,
                                      const struct qor_task_creds *new_c) {
  if (old_c->uid == new_c->uid && old_c->euid == new_c->euid && old_c->suid == new_c->suid &&
      old_c->fsuid == new_c->fsuid && old_c->gid == new_c->gid && old_c->egid == new_c->egid &&
      old_c->sgid == new_c->sgid && old_c->fsgid == new_c->fsgid)
    return 0;
  struct qor_creds_event *e = qor_buf(QOR_SLOT_RECORD);
  if (!e) return 0;
  e->old_creds = *old_c;
  e->new_creds = *new_c;
  struct task_struct *task = qor_current();
  qor_fill_header(&e->header, EVENT_TYPE_PROCESS_CREDS_CHANGED, task);
  if (qor_has_path_rules()) {
    struct qor_buf *path = qor_buf(1);
    if (!path) return 0;
    qor_file_path(path->data, BPF_CORE_READ(task, mm, exe_file), true);
    if (!qor_path_allowed(path->data, EVENT_TYPE_PROCESS_CREDS_CHANGED)) return 0;
  }
  e->header.ctime = bpf_ktime_get_ns();
  bpf_perf_event_output(ctx, &event_map, BPF_F_CURRENT_CPU, e, sizeof(*e));
  return 0;
}

static __always_inline int creds_hook(struct pt_regs *ctx) {
  if (qor_is_self()) return 0;
  struct qor_task_creds new_c, old_c;
  qor_fill_creds(&new_c, (const struct cred *)PT_REGS_PARM1(ctx));
  qor_fill_creds(&old_c, (const struct cred *)PT_REGS_PARM2(ctx));
  return send_creds(ctx, &old_c, &new_c);
}

SEC("kprobe/security_task_fix_setuid")
int kprobe__security_task_fix_setuid(struct pt_regs *ctx) { return creds_hook(ctx); }
SEC("kprobe/security_task_fix_setgid")
int kprobe__security_task_fix_setgid(struct pt_regs *ctx) { return creds_hook(ctx); }

static __always_inline bool is_setid(long nr) {
  return nr == QOR_NR_SETUID || nr == QOR_NR_SETGID || nr == QOR_NR_SETREUID || nr == QOR_NR_SETREGID ||
         nr == QOR_NR_SETRESUID || nr == QOR_NR_SETRESGID || nr == QOR_NR_SETFSUID || nr == QOR_NR_SETFSGID;
}

// Without the security hooks the credentials are compared across the set*id
// system calls: saved at entry, compared with the task's at exit.
SEC("raw_tracepoint/sys_enter")
int qor_raw_sys_enter_setid(struct bpf_raw_tracepoint_args *ctx) {
  if (!is_setid(ctx->args[1]) || qor_is_self()) return 0;
  struct qor_task_creds c;
  qor_fill_task_creds(&c, qor_current());
  __u64 args[6] = {};
  __builtin_memcpy(args, &c, sizeof(c));
  qor_save_ctx(EVENT_TYPE_PROCESS_CREDS_CHANGED, args, 0);
  return 0;
}

SEC("raw_tracepoint/sys_exit")
int qor_raw_sys_exit_setid(struct bpf_raw_tracepoint_args *ctx) {
  if (!is_setid(qor_exit_nr(ctx))) return 0;
  struct qor_trace_ctx *saved = qor_load_ctx(EVENT_TYPE_PROCESS_CREDS_CHANGED);
  if (!saved) return 0;
  struct qor_task_creds old_c, new_c;
  __builtin_memcpy(&old_c, saved->args, sizeof(old_c));
  qor_delete_ctx(saved);
  qor_fill_task_creds(&new_c, qor_current());
  return send_creds(ctx, &old_c, &new_c);
}

// ---------------------------------------------------------------- mappings

static __always_inline void fill_file_record(struct qor_file_info *fi, struct file *f) {
  // A failed kernel read zero-fills its destination: the cheapest way to
  // clear the 2 KiB record.
  bpf_probe_read_kernel(fi, sizeof(*fi), (void *)0);
  if (!f) return;
  qor_fill_file_info(fi, BPF_CORE_READ(f, f_inode));
  qor_file_path(fi->path, f, true);
}

static __always_inline struct file *file_of_fd(long fd) {
  if (fd < 0) return 0;
  struct fdtable *fdt = BPF_CORE_READ(qor_current(), files, fdt);
  if (!fdt || fd >= BPF_CORE_READ(fdt, max_fds)) return 0;
  struct file **fds = BPF_CORE_READ(fdt, fd);
  struct file *f = 0;
  bpf_probe_read_kernel(&f, sizeof(f), &fds[fd & 0xfffff]);
  return f;
}

// The record is built at return from the saved arguments: the scratch slot of
// the entry may be reused by another task on that CPU in between.
static __always_inline int send_mmap(void *ctx, struct qor_trace_ctx *saved, struct file *f, __u64 ret) {
  struct qor_mmap_event *e = qor_buf(QOR_SLOT_RECORD);
  if (!e) return 0;
  fill_file_record(&e->file, f);
  qor_fill_header(&e->header, EVENT_TYPE_PROCESS_MMAP, qor_current());
  e->address = ret;
  e->length = saved->args[2];
  e->protection = saved->args[3];
  e->flags = saved->args[4];
  e->offset = saved->args[5];
  qor_delete_ctx(saved);
  e->header.ctime = bpf_ktime_get_ns();
  bpf_perf_event_output(ctx, &event_map, BPF_F_CURRENT_CPU, e, sizeof(*e));
  return 0;
}

static __always_inline int mmap_entry(struct pt_regs *ctx) {
  if (qor_is_self()) return 0;
  __u64 prot = PT_REGS_PARM4(ctx);
  if ((prot & (QOR_PROT_WRITE | QOR_PROT_EXEC)) != (QOR_PROT_WRITE | QOR_PROT_EXEC)) return 0;
  __u64 args[6] = {PT_REGS_PARM1(ctx), PT_REGS_PARM2(ctx), PT_REGS_PARM3(ctx),
                   prot, PT_REGS_PARM5(ctx), ctx->r9};
  qor_save_ctx(EVENT_TYPE_PROCESS_MMAP, args, 0);
  return 0;
}

static __always_inline int mmap_return(struct pt_regs *ctx) {
  struct qor_trace_ctx *saved = qor_load_ctx(EVENT_TYPE_PROCESS_MMAP);
  if (!saved) return 0;
  return send_mmap(ctx, saved, (struct file *)saved->args[0], PT_REGS_RC(ctx));
}

SEC("kprobe/do_mmap") int qor_kprobe_sched_do_mmap(struct pt_regs *ctx) { return mmap_entry(ctx); }
SEC("kretprobe/do_mmap") int qor_kretprobe_sched_do_mmap(struct pt_regs *ctx) { return mmap_return(ctx); }
SEC("kprobe/__x64_sys_mmap_pgoff") int qor_kprobe_sched_x64_sys_mmap_pgoff(struct pt_regs *ctx) { return mmap_entry(ctx); }
SEC("kretprobe/__x64_sys_mmap_pgoff") int qor_kretprobe_sched_x64_sys_mmap_pgoff(struct pt_regs *ctx) { return mmap_return(ctx); }
SEC("kprobe/sys_mmap") int qor_kprobe_sched_sys_mmap(struct pt_regs *ctx) { return mmap_entry(ctx); }
SEC("kretprobe/sys_mmap") int qor_kretprobe_sched_sys_mmap(struct pt_regs *ctx) { return mmap_return(ctx); }
SEC("kprobe/sys_mmap_pgoff") int qor_kprobe_sched_sys_mmap_pgoff(struct pt_regs *ctx) { return mmap_entry(ctx); }
SEC("kretprobe/sys_mmap_pgoff") int qor_kretprobe_sched_sys_mmap_pgoff(struct pt_regs *ctx) { return mmap_return(ctx); }

// mmap(addr, len, prot, flags, fd, off): the file comes from the descriptor.
SEC("raw_tracepoint/sys_enter")
int qor_raw_sys_enter_mmap(struct bpf_raw_tracepoint_args *ctx) {
  if (ctx->args[1] != QOR_NR_MMAP) return 0;
  struct pt_regs *regs = (struct pt_regs *)ctx->args[0];
  __u64 prot = BPF_CORE_READ(regs, dx);
  if ((prot & (QOR_PROT_WRITE | QOR_PROT_EXEC)) != (QOR_PROT_WRITE | QOR_PROT_EXEC)) return 0;
  if (qor_is_self()) return 0;
  __u64 flags = BPF_CORE_READ(regs, r10);
  long fd = (flags & QOR_MAP_ANONYMOUS) ? -1 : (long)BPF_CORE_READ(regs, r8);
  __u64 args[6] = {(__u64)fd, BPF_CORE_READ(regs, di), BPF_CORE_READ(regs, si),
                   prot, flags, BPF_CORE_READ(regs, r9)};
  qor_save_ctx(EVENT_TYPE_PROCESS_MMAP, args, 0);
  return 0;
}

SEC("raw_tracepoint/sys_exit")
int qor_raw_sys_exit_mmap(struct bpf_raw_tracepoint_args *ctx) {
  if (qor_exit_nr(ctx) != QOR_NR_MMAP) return 0;
  struct qor_trace_ctx *saved = qor_load_ctx(EVENT_TYPE_PROCESS_MMAP);
  if (!saved) return 0;
  return send_mmap(ctx, saved, file_of_fd((long)saved->args[0]), ctx->args[1]);
}

// ---------------------------------------------------------------- protection

// Reported transitions: to executable, or from read-execute to
// writable-and-executable.
static __always_inline bool mprotect_reported(__u64 old, __u64 prot) {
  if (!(old & QOR_PROT_EXEC) && (prot & QOR_PROT_EXEC)) return true;
  return (old & QOR_PROT_EXEC) && !(old & QOR_PROT_WRITE) &&
         (prot & (QOR_PROT_WRITE | QOR_PROT_EXEC)) == (QOR_PROT_WRITE | QOR_PROT_EXEC);
}

// args: 0 file, 1 region start, 2 region end, 3 requested protection; extra: old flags.
static __always_inline int send_mprotect(void *ctx, struct qor_trace_ctx *saved) {
  struct qor_mprotect_event *e = qor_buf(QOR_SLOT_RECORD);
  if (!e) return 0;
  fill_file_record(&e->file, (struct file *)saved->args[0]);
  e->address = saved->args[1];
  e->length = saved->args[2] - saved->args[1];
  e->protection = saved->args[3];
  e->old_protection = saved->extra;
  qor_delete_ctx(saved);
  if (qor_has_path_rules() && !qor_path_allowed(e->file.path, EVENT_TYPE_PROCESS_MPROTECT)) return 0;
  qor_fill_header(&e->header, EVENT_TYPE_PROCESS_MPROTECT, qor_current());
  e->header.ctime = bpf_ktime_get_ns();
  bpf_perf_event_output(ctx, &event_map, BPF_F_CURRENT_CPU, e, sizeof(*e));
  return 0;
}

SEC("kprobe/security_file_mprotect")
int kprobe_security_file_mprotect(struct pt_regs *ctx) {
  if (qor_is_self()) return 0;
  struct vm_area_struct *vma = (struct vm_area_struct *)PT_REGS_PARM1(ctx);
  __u64 prot = PT_REGS_PARM2(ctx);
  __u64 old = BPF_CORE_READ(vma, vm_flags);
  if (!mprotect_reported(old, prot)) return 0;
  struct file *f = BPF_CORE_READ(vma, vm_file);
  if (!f) return 0;
  __u64 args[6] = {(__u64)f, BPF_CORE_READ(vma, vm_start), BPF_CORE_READ(vma, vm_end), prot};
  qor_save_ctx(EVENT_TYPE_PROCESS_MPROTECT, args, old);
  return 0;
}

SEC("kretprobe/security_file_mprotect")
int kretprobe_security_file_mprotect(struct pt_regs *ctx) {
  struct qor_trace_ctx *saved = qor_load_ctx(EVENT_TYPE_PROCESS_MPROTECT);
  if (!saved) return 0;
  return send_mprotect(ctx, saved);
}

struct vma_probe {
  __u64 flags;
  __u64 file;
  __u64 start;
  __u64 end;
};

static long read_vma(struct task_struct *task, struct vm_area_struct *vma, void *data) {
  struct vma_probe *p = data;
  p->flags = vma->vm_flags;
  p->file = (__u64)vma->vm_file;
  p->start = vma->vm_start;
  p->end = vma->vm_end;
  return 0;
}

// mprotect(start, len, prot): the region is found by its start address.
SEC("raw_tracepoint/sys_enter")
int qor_raw_sys_enter_mprotect(struct bpf_raw_tracepoint_args *ctx) {
  if (ctx->args[1] != QOR_NR_MPROTECT) return 0;
  if (qor_is_self()) return 0;
  struct pt_regs *regs = (struct pt_regs *)ctx->args[0];
  __u64 start = BPF_CORE_READ(regs, di);
  __u64 prot = BPF_CORE_READ(regs, dx);
  struct vma_probe p = {};
  if (bpf_find_vma(bpf_get_current_task_btf(), start, read_vma, &p, 0)) return 0;
  if (!mprotect_reported(p.flags, prot) || !p.file) return 0;
  __u64 args[6] = {p.file, p.start, p.end, prot};
  qor_save_ctx(EVENT_TYPE_PROCESS_MPROTECT, args, p.flags);
  return 0;
}

SEC("raw_tracepoint/sys_exit")
int qor_raw_sys_exit_mprotect(struct bpf_raw_tracepoint_args *ctx) {
  if (qor_exit_nr(ctx) != QOR_NR_MPROTECT) return 0;
  struct qor_trace_ctx *saved = qor_load_ctx(EVENT_TYPE_PROCESS_MPROTECT);
  if (!saved) return 0;
  return send_mprotect(ctx, saved);
}

// ---------------------------------------------------------------- task list

static __always_inline struct task_struct *next_task(struct task_struct *task) {
  struct list_head *next = BPF_CORE_READ(task, tasks.next);
  if (!next) return 0;
  return (struct task_struct *)((char *)next - bpf_core_field_offset(struct task_struct, tasks));
}

static __always_inline int tasklist_step(void *ctx, __u64 mode) {
  if ((mode & 0xffff) != 0600) return 0;
  __u64 *init = qor_entry(&init_task_address);
  __u64 *cur = qor_entry(&current_task_address);
  __u64 *done = qor_entry(&sent_tasklist);
  __u64 *sent = qor_entry(&tasklist_events_sent);
  if (!init || !cur || !done || !sent) return 0;
  // Kernels that do not list init_task's address: the walk starts and ends
  // at the trigger's own process (the list is a ring through every leader).
  if (*init == 0) *init = (__u64)BPF_CORE_READ(qor_current(), group_leader);
  if (*cur == *init) {
    *done = 1;
    return 0;
  }
  if (*done) return 0;
  if (*sent > QOR_TASKLIST_MAX_SENT) {
    *done = 1;
    return 0;
  }
  struct qor_tasklist_event *e = qor_buf(QOR_SLOT_RECORD);
  if (!e) return 0;
  struct task_struct *task = (struct task_struct *)(*cur ? *cur : *init);
  __u64 next_pos = 0;
  int n = 0;
  for (int i = 0; i < QOR_TASKLIST_SLOTS; i++) {
    qor_fill_header(&e->headers[i], EVENT_TYPE_PROCESS_DISCOVER, task);
    n = i + 1;
    struct task_struct *next = next_task(task);
    if (!next || (__u64)next == *init) {
      *done = 1;
      next_pos = *init;
      break;
    }
    task = next;
    next_pos = (__u64)next;
  }
  e->n_tasks = n;
  e->pad0 = 0;
  e->last_task_address = next_pos;
  bpf_perf_event_output(ctx, &tasklist_map, BPF_F_CURRENT_CPU, e, sizeof(*e));
  __sync_fetch_and_add(sent, 1);
  *cur = next_pos;
  return 0;
}

SEC("kprobe/security_path_chmod")
int qor_sched_proc_tasklist(struct pt_regs *ctx) { return tasklist_step(ctx, PT_REGS_PARM2(ctx)); }

SEC("raw_tracepoint/sys_enter")
int qor_raw_sys_enter_chmod_tasklist(struct bpf_raw_tracepoint_args *ctx) {
  long nr = ctx->args[1];
  struct pt_regs *regs = (struct pt_regs *)ctx->args[0];
  if (nr == QOR_NR_CHMOD) return tasklist_step(ctx, BPF_CORE_READ(regs, si));
  if (nr == QOR_NR_FCHMODAT || nr == QOR_NR_FCHMODAT2) return tasklist_step(ctx, BPF_CORE_READ(regs, dx));
  return 0;
}

// ---------------------------------------------------------------- clock

static __always_inline int send_clock(void *ctx, __s64 sec, __s64 nsec) {
  __u32 key = 0;
  __u64 *sent = bpf_map_lookup_elem(&sent_clock, &key);
  if (!sent || *sent) return 0;
  struct qor_clock_event *e = qor_buf(QOR_SLOT_RECORD);
  if (!e) return 0;
  bpf_probe_read_kernel(&e->header, sizeof(e->header), (void *)0);
  qor_init_header(&e->header, EVENT_TYPE_SYSTEM_CLOCK);
  e->wallclock_time = (__u64)sec * 1000000000ULL + (__u64)nsec;
  bpf_perf_event_output(ctx, &timekeeper_map, BPF_F_CURRENT_CPU, e, sizeof(*e));
  *sent = 1;
  return 0;
}

SEC("kprobe/ktime_get_coarse_real_ts64")
int kprobe_ktime_get_coarse_real_ts64(struct pt_regs *ctx) {
  __u64 args[6] = {PT_REGS_PARM1(ctx)};
  qor_save_ctx(EVENT_TYPE_SYSTEM_CLOCK, args, 0);
  return 0;
}

SEC("kretprobe/ktime_get_coarse_real_ts64")
int kretprobe_ktime_get_coarse_real_ts64(struct pt_regs *ctx) {
  struct qor_trace_ctx *saved = qor_load_ctx(EVENT_TYPE_SYSTEM_CLOCK);
  if (!saved) return 0;
  struct timespec64 ts = {};
  if (saved->args[0] && bpf_probe_read_kernel(&ts, sizeof(ts), (void *)saved->args[0]) == 0)
    send_clock(ctx, ts.tv_sec, ts.tv_nsec);
  qor_delete_ctx(saved);
  return 0;
}

SEC("kretprobe/current_kernel_time64")
int kretprobe_current_kernel_time64(struct pt_regs *ctx) {
  struct timespec64 ts = {};
  if (bpf_probe_read_kernel(&ts, sizeof(ts), (void *)PT_REGS_RC(ctx)) == 0) send_clock(ctx, ts.tv_sec, ts.tv_nsec);
  return 0;
}

SEC("kretprobe/current_kernel_time")
int kretprobe_current_kernel_time(struct pt_regs *ctx) {
  __u64 rc = PT_REGS_RC(ctx);
  return send_clock(ctx, (__u32)rc, rc >> 32);
}

// Without the clock kprobes the wall clock comes from a real-time
// clock_gettime system call: the kernel's answer, read at its return, beside
// the monotonic clock of that moment.
SEC("raw_tracepoint/sys_enter")
int qor_raw_sys_enter_clock_gettime(struct bpf_raw_tracepoint_args *ctx) {
  if (ctx->args[1] != QOR_NR_CLOCK_GETTIME) return 0;
  struct pt_regs *regs = (struct pt_regs *)ctx->args[0];
  if (BPF_CORE_READ(regs, di) != 0) return 0;  // CLOCK_REALTIME only
  __u32 key = 0;
  __u64 *sent = bpf_map_lookup_elem(&sent_clock, &key);
  if (!sent || *sent) return 0;
  __u64 args[6] = {BPF_CORE_READ(regs, si)};
  qor_save_ctx(EVENT_TYPE_SYSTEM_CLOCK, args, 0);
  return 0;
}

SEC("raw_tracepoint/sys_exit")
int qor_raw_sys_exit_clock_gettime(struct bpf_raw_tracepoint_args *ctx) {
  if (qor_exit_nr(ctx) != QOR_NR_CLOCK_GETTIME) return 0;
  struct qor_trace_ctx *saved = qor_load_ctx(EVENT_TYPE_SYSTEM_CLOCK);
  if (!saved) return 0;
  struct { __s64 sec; __s64 nsec; } ts = {};
  if (ctx->args[1] == 0 && bpf_probe_read_user(&ts, sizeof(ts), (void *)saved->args[0]) == 0)
    send_clock(ctx, ts.sec, ts.nsec);
  qor_delete_ctx(saved);
  return 0;
}
