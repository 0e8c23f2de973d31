/* qor_records.h — the records every kernel object writes to user space and
 * the shared map layouts; included by the kernel programs and by the agent,
 * so both sides agree on every size and offset. */
#ifndef QOR_RECORDS_H
#define QOR_RECORDS_H

#ifdef __bpf__
/* vmlinux.h supplies the fixed-width kernel types. */
#else
#include <linux/types.h>
#include <stddef.h>
#endif

#ifdef __cplusplus
#define QOR_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define QOR_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#define QOR_BPF_MAGIC 0xDEADBEEFULL

enum qor_event_type {
  EVENT_TYPE_PROCESS_EXEC = 1,
  EVENT_TYPE_PROCESS_FORK = 2,
  EVENT_TYPE_PROCESS_EXIT = 4,
  EVENT_TYPE_PROCESS_DISCOVER = 8,
  EVENT_TYPE_PROCESS_CREDS_CHANGED = 16,
  EVENT_TYPE_PROCESS_MMAP = 32,
  EVENT_TYPE_PROCESS_MPROTECT = 64,
  EVENT_TYPE_FILE_READ = 128,
  EVENT_TYPE_FILE_WRITE = 256,
  EVENT_TYPE_FILE_CREATE = 512,
  EVENT_TYPE_FILE_REMOVE = 1024,
  EVENT_TYPE_FILE_RENAME = 2048,
  EVENT_TYPE_FILE_CHMOD = 4096,
  EVENT_TYPE_FILE_CHOWN = 8192,
  EVENT_TYPE_FILE_OPEN = 16384,
  EVENT_TYPE_FILE_CLOSE = 32768,
  EVENT_TYPE_FILE_HARDLINK = 65536,
  EVENT_TYPE_UPROBE_SERVICE = 131072,
  EVENT_TYPE_UPROBE_DLSYM = 262144,
  EVENT_TYPE_UPROBE_SETENV = 524288,
  EVENT_TYPE_UPROBE_PUTENV = 1048576,
  EVENT_TYPE_NET_GENERIC = 2097152,
  EVENT_TYPE_NET_SEND = 4194304,
  EVENT_TYPE_NET_RECV = 8388608,
  EVENT_TYPE_NET_CONN_IN = 16777216,
  EVENT_TYPE_NET_CONN_OUT = 33554432,
  EVENT_TYPE_NET_DNS = 67108864,
  EVENT_TYPE_NET_LISTEN = 134217728,
  EVENT_TYPE_NET_SERVICE = 268435456,
  EVENT_TYPE_SYSTEM_CLOCK = 536870912,
  EVENT_TYPE_AUDIT_NETLINK_MSG = 1073741824,
};

#define PATH_DECISION_IGNORE 1
#define PATH_DECISION_ACCEPT 2

#define QOR_COMM_LEN 16
#define QOR_PATH_LEN 1024
#define QOR_ARGS_LEN 7168
#define QOR_TRIE_BUF_LEN 256
#define QOR_BUF_SIZE 32768
#define QOR_LARGE_BUF_SIZE 262144
#define QOR_TASKLIST_SLOTS 16
#define QOR_PF_KTHREAD 0x00200000u
#define QOR_PF_FORKNOEXEC 0x40u

struct qor_task_creds {
  __s32 uid, euid, suid, fsuid, gid, egid, sgid, fsgid;
};

struct qor_user_ns_info {
  __s32 owner, group, cgroup_ns, ipc_ns, mnt_ns, net_ns, pid_for_children_ns, time_for_children_ns,
      user_ns, uts_ns, pid_ns, time_ns, time_ns_for_children;
};

struct qor_task_info {
  __s32 pid;
  __s32 tgid;
  __s32 ppid;
  __s32 pgid;
  __s32 sid;
  char comm[QOR_COMM_LEN];
  __s32 comm_size;
  __u64 self_exec_id;
  __u64 parent_exec_id;
  __u64 start_time;
  struct qor_task_creds creds;
  struct qor_user_ns_info ns;
  __u32 flags;
};

struct qor_event_meta {
  __u64 cnt;
  __u64 ts;
};

struct qor_event_header {
  __u64 magic;
  __u64 ctime;
  __u32 header_size;
  __u32 pad0;
  struct qor_task_info task;
  __u32 type;
  __u32 pad1;
  struct qor_event_meta meta;
};

struct qor_file_info {
  __u64 device;
  __u32 old_mode;
  __u32 mode;
  __u32 old_user;
  __u32 user;
  __u32 old_group;
  __u32 group;
  __u64 inode;
  __u64 atime;
  __u64 ctime;
  __u64 mtime;
  __u64 size;
  char dentry_path[QOR_PATH_LEN];
  char path[QOR_PATH_LEN];
};

struct qor_exec_info {
  __u32 argv_size;
  char argv[QOR_ARGS_LEN];
  __u32 env_size;
  char env[QOR_ARGS_LEN];
  struct qor_file_info image;
};

struct qor_exec_event {
  struct qor_event_header header;
  __s32 ret_val;
  __u32 pad0;
  struct qor_task_info task;
  struct qor_exec_info args;
};

struct qor_exit_event {
  struct qor_event_header header;
  __s32 error_code;
  __s32 signal;
  __u32 fork_no_exec;
  __u32 pad0;
};

struct qor_fork_event {
  struct qor_event_header header;
  __s32 parent_pid;
  __s32 parent_tgid;
  __s32 child_pid;
  __s32 child_tgid;
};

struct qor_creds_event {
  struct qor_event_header header;
  struct qor_task_creds old_creds;
  struct qor_task_creds new_creds;
};

struct qor_mmap_event {
  struct qor_event_header header;
  struct qor_file_info file;
  __u64 address;
  __u64 length;
  __u64 offset;
  __u64 protection;
  __u64 flags;
};

struct qor_mprotect_event {
  struct qor_event_header header;
  struct qor_file_info file;
  __u64 address;
  __u64 length;
  __u64 protection;
  __u64 old_protection;
};

struct qor_clock_event {
  struct qor_event_header header;
  __u64 wallclock_time;
};

struct qor_tasklist_event {
  struct qor_event_header headers[QOR_TASKLIST_SLOTS];
  __s32 n_tasks;
  __u32 pad0;
  __u64 last_task_address;
};

struct qor_trie_key {
  __u32 prefix_len;
  char buf[QOR_TRIE_BUF_LEN];
};

struct qor_trie_value {
  __u32 mask;
  __s32 decision;
};

struct qor_trace_ctx {
  __u64 args[6];
  __u64 extra;
  __u64 id;
};

#define QOR_CHECK(type, size) QOR_STATIC_ASSERT(sizeof(struct type) == (size), #type " size")
#define QOR_AT(type, field, off) \
  QOR_STATIC_ASSERT(__builtin_offsetof(struct type, field) == (off), #type "." #field " offset")

QOR_CHECK(qor_task_creds, 32);
QOR_CHECK(qor_user_ns_info, 52);
QOR_CHECK(qor_task_info, 152);
QOR_AT(qor_task_info, comm, 20);
QOR_AT(qor_task_info, comm_size, 36);
QOR_AT(qor_task_info, self_exec_id, 40);
QOR_AT(qor_task_info, start_time, 56);
QOR_AT(qor_task_info, creds, 64);
QOR_AT(qor_task_info, ns, 96);
QOR_AT(qor_task_info, flags, 148);
QOR_CHECK(qor_event_header, 200);
QOR_AT(qor_event_header, ctime, 8);
QOR_AT(qor_event_header, header_size, 16);
QOR_AT(qor_event_header, task, 24);
QOR_AT(qor_event_header, type, 176);
QOR_AT(qor_event_header, meta, 184);
QOR_CHECK(qor_file_info, 2120);
QOR_AT(qor_file_info, inode, 32);
QOR_AT(qor_file_info, size, 64);
QOR_AT(qor_file_info, dentry_path, 72);
QOR_AT(qor_file_info, path, 1096);
QOR_CHECK(qor_exec_info, 16464);
QOR_AT(qor_exec_info, env_size, 7172);
QOR_AT(qor_exec_info, env, 7176);
QOR_AT(qor_exec_info, image, 14344);
QOR_CHECK(qor_exec_event, 16824);
QOR_AT(qor_exec_event, task, 208);
QOR_AT(qor_exec_event, args, 360);
QOR_CHECK(qor_exit_event, 216);
QOR_AT(qor_exit_event, fork_no_exec, 208);
QOR_CHECK(qor_fork_event, 216);
QOR_AT(qor_fork_event, child_tgid, 212);
QOR_CHECK(qor_creds_event, 264);
QOR_AT(qor_creds_event, new_creds, 232);
QOR_CHECK(qor_mmap_event, 2360);
QOR_AT(qor_mmap_event, address, 2320);
QOR_AT(qor_mmap_event, flags, 2352);
QOR_CHECK(qor_mprotect_event, 2352);
QOR_AT(qor_mprotect_event, old_protection, 2344);
QOR_CHECK(qor_clock_event, 208);
QOR_CHECK(qor_tasklist_event, 3216);
QOR_AT(qor_tasklist_event, n_tasks, 3200);
QOR_AT(qor_tasklist_event, last_task_address, 3208);
QOR_CHECK(qor_trie_key, 260);
QOR_CHECK(qor_trie_value, 8);
QOR_CHECK(qor_trace_ctx, 64);

#undef QOR_CHECK
#undef QOR_AT

#endif
