#include "edr/plugins/bpf/process_adapters.h"

#include <time.h>

#include <algorithm>

#include "edr/plugins/bpf/event_channel.h"

namespace travik::bpf {
namespace ep = qor::xdr::endpoint;

uint64_t HostBootTimeNs() {
  if (uint64_t base = MonotonicTimeBase.load()) return base;
  struct timespec real {}, mono {};
  clock_gettime(CLOCK_REALTIME, &real);
  clock_gettime(CLOCK_MONOTONIC, &mono);
  return (real.tv_sec - mono.tv_sec) * 1000000000ULL + real.tv_nsec - mono.tv_nsec;
}

std::string ToUTF8String(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = s[i];
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool ok = n > 0 && i + n <= s.size();
    for (size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (ok && n == 2) ok = c >= 0xC2;
    if (ok && n == 3) {
      unsigned char c1 = s[i + 1];
      ok = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);
    }
    if (ok && n == 4) {
      unsigned char c1 = s[i + 1];
      ok = c <= 0xF4 && !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
    }
    if (!ok) {
      char esc[8];
      snprintf(esc, sizeof(esc), "\\u%04x", c);
      out += esc;
      ++i;
      continue;
    }
    out.append(s.substr(i, n));
    i += n;
  }
  return out;
}

namespace {

std::string JoinArea(std::string_view raw) {
  if (raw.size() == 1 && raw[0] == '\0') return "";
  std::string s(raw);
  std::replace(s.begin(), s.end(), '\0', ' ');
  return ToUTF8String(s);
}

}  // namespace

int64_t ProcessTaskAdapter::GetCreateTimeRaw() const {
  return static_cast<int64_t>(HostBootTimeNs() + Field<uint64_t>(offsetof(qor_task_info, start_time)));
}

std::string ProcessTaskAdapter::GetCli() const {
  int32_t n = std::clamp(Field<int32_t>(offsetof(qor_task_info, comm_size)), 0, QOR_COMM_LEN);
  return ToUTF8String(task_.Bytes(offsetof(qor_task_info, comm), n));
}

ep::linux::Namespaces ProcessTaskAdapter::GetNamespaces() const {
  ep::linux::Namespaces ns;
  auto at = [&](size_t off) { return static_cast<uint32_t>(Field<int32_t>(offsetof(qor_task_info, ns) + off)); };
  ns.set_cgroup(at(offsetof(qor_user_ns_info, cgroup_ns)));
  ns.set_ipc(at(offsetof(qor_user_ns_info, ipc_ns)));
  ns.set_mnt(at(offsetof(qor_user_ns_info, mnt_ns)));
  ns.set_net(at(offsetof(qor_user_ns_info, net_ns)));
  ns.set_pid(at(offsetof(qor_user_ns_info, pid_ns)));
  ns.set_pid_for_children(at(offsetof(qor_user_ns_info, pid_for_children_ns)));
  ns.set_time(at(offsetof(qor_user_ns_info, time_ns)));
  ns.set_time_for_children(at(offsetof(qor_user_ns_info, time_ns_for_children)));
  ns.set_user(at(offsetof(qor_user_ns_info, user_ns)));
  ns.set_uts(at(offsetof(qor_user_ns_info, uts_ns)));
  return ns;
}

std::string_view ProcessExecAdapter::GetRawCli() const {
  uint32_t n = std::min<uint32_t>(exec_.Get<uint32_t>(offsetof(qor_exec_info, argv_size)), QOR_ARGS_LEN);
  return exec_.Bytes(offsetof(qor_exec_info, argv), n);
}

std::string_view ProcessExecAdapter::GetRawEnv() const {
  uint32_t n = std::min<uint32_t>(exec_.Get<uint32_t>(offsetof(qor_exec_info, env_size)), QOR_ARGS_LEN);
  return exec_.Bytes(offsetof(qor_exec_info, env), n);
}

std::string ProcessExecAdapter::GetCli() const { return JoinArea(GetRawCli()); }
std::string ProcessExecAdapter::GetEnv() const { return JoinArea(GetRawEnv()); }
std::string ProcessExecAdapter::GetExe() const { return FilePath(Image()); }

ep::linux::Creds ProcessExecAdapter::GetCreds() const {
  ep::linux::Creds c;
  int32_t uid = GetEUid(), gid = GetEGid();
  c.set_uid(uid), c.set_euid(uid), c.set_suid(uid), c.set_fsuid(uid);
  c.set_gid(gid), c.set_egid(gid), c.set_sgid(gid), c.set_fsgid(gid);
  uint32_t mode = Image().Get<uint32_t>(offsetof(qor_file_info, mode));
  c.set_set_uid(mode & 04000);
  c.set_set_gid(mode & 02000);
  return c;
}

std::string FilePath(RecordView file) {
  return ToUTF8String(file.CString(offsetof(qor_file_info, path), QOR_PATH_LEN));
}

ep::File FileMessage(RecordView file) {
  ep::File f;
  std::string path = FilePath(file);
  f.set_path(path);
  f.set_file_size(static_cast<int64_t>(file.Get<uint64_t>(offsetof(qor_file_info, size))));
  uint32_t mode = file.Get<uint32_t>(offsetof(qor_file_info, mode));
  f.set_type((mode & 0170000) == 0040000 ? ep::FILE_TYPE_DIRECTORY : ep::FILE_TYPE_REGULAR);
  auto slash = path.rfind('/');
  f.set_name(slash == std::string::npos ? path : path.substr(slash + 1));
  return f;
}

ep::Process ProcessMessage(const ProcessTaskAdapter& p) {
  ep::Process m;
  m.set_process_id(p.GetPid());
  m.set_parent_process_id(p.GetPPid());
  int64_t start = p.GetCreateTimeRaw();
  m.mutable_start_time()->set_seconds(start / 1000000000);
  m.mutable_start_time()->set_nanos(static_cast<int32_t>(start % 1000000000));
  std::string exe = p.GetExe();
  if (!exe.empty()) m.mutable_image()->mutable_file()->set_path(exe);
  m.set_cmdline(p.GetCli());
  std::string env = p.GetEnv();
  if (!env.empty()) m.set_environment(env);
  auto* lx = m.mutable_linux();
  *lx->mutable_creds() = p.GetCreds();
  *lx->mutable_namespaces() = p.GetNamespaces();
  return m;
}

}  // namespace travik::bpf
