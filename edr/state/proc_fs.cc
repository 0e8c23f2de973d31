#include "edr/state/proc_fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <sstream>

#include <fmt/format.h>

namespace travik::state {
namespace fs = std::filesystem;
namespace lx = qor::xdr::endpoint::linux;

Result<std::string> ReadSmallFile(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ErrnoError("open " + path.string(), errno);
  std::string out;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return ErrnoError("read " + path.string(), err);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

namespace {

Result<std::string> ReadLinkText(const fs::path& path) {
  std::error_code ec;
  fs::path target = fs::read_symlink(path, ec);
  if (ec) return Error("readlink " + path.string() + ": " + ec.message());
  return target.string();
}

std::vector<std::string> SplitNul(const std::string& data, bool keep_empty) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= data.size()) {
    size_t nul = data.find('\0', start);
    std::string piece = data.substr(start, nul == std::string::npos ? std::string::npos : nul - start);
    if (keep_empty || !piece.empty()) out.push_back(std::move(piece));
    if (nul == std::string::npos) break;
    start = nul + 1;
  }
  return out;
}

template <typename T>
bool ParseNumber(std::string_view text, T* out) {
  auto r = std::from_chars(text.data(), text.data() + text.size(), *out);
  return r.ec == std::errc() && r.ptr == text.data() + text.size() && !text.empty();
}

std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

Result<int64_t> BootTimeSeconds(const fs::path& proc) {
  auto stat = ReadSmallFile(proc / "stat");
  if (!stat) return stat.error();
  std::istringstream in(*stat);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("btime ", 0) == 0) {
      int64_t v;
      if (ParseNumber(Trim(line.substr(6)), &v)) return v;
    }
  }
  return Error("no btime in " + (proc / "stat").string());
}

Result<std::vector<int32_t>> IdList(const Result<std::string>& line) {
  if (!line) return line.error();
  std::istringstream in(*line);
  std::vector<int32_t> ids;
  int64_t v;
  while (in >> v) ids.push_back(static_cast<int32_t>(v));
  return ids;
}

}  // namespace

Result<std::string> LiveProcess::Exe() const { return ReadLinkText(Dir() / "exe"); }

Result<std::string> LiveProcess::StatusField(std::string_view key) const {
  auto status = ReadSmallFile(Dir() / "status");
  if (!status) return status.error();
  std::istringstream in(*status);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == ':') {
      return Trim(std::string_view(line).substr(key.size() + 1));
    }
  }
  return Error(fmt::format("no {} in {}", key, (Dir() / "status").string()));
}

Result<std::string> LiveProcess::Name() const {
  auto comm = ReadSmallFile(Dir() / "comm");
  if (comm) {
    std::string name = *comm;
    if (!name.empty() && name.back() == '\n') name.pop_back();
    if (!name.empty() && name.size() <= 14) return name;
  }
  return StatusField("Name");
}

Result<std::vector<std::string>> LiveProcess::Cmdline() const {
  auto data = ReadSmallFile(Dir() / "cmdline");
  if (!data) return data.error();
  return SplitNul(*data, false);
}

Result<std::vector<std::string>> LiveProcess::Environ() const {
  auto data = ReadSmallFile(Dir() / "environ");
  if (!data) return data.error();
  if (data->empty()) return std::vector<std::string>{};
  return SplitNul(*data, true);
}

Result<int32_t> LiveProcess::Ppid() const {
  auto field = StatusField("PPid");
  if (!field) return field.error();
  int32_t ppid;
  if (!ParseNumber(*field, &ppid)) return Error("invalid PPid: " + *field);
  if (ppid == 0) return Error("process has no parent");
  std::error_code ec;
  if (!fs::exists(proc_ / std::to_string(ppid), ec)) return Error(fmt::format("parent {} does not exist", ppid));
  return ppid;
}

Result<std::vector<int32_t>> LiveProcess::Uids() const { return IdList(StatusField("Uid")); }
Result<std::vector<int32_t>> LiveProcess::Gids() const { return IdList(StatusField("Gid")); }

Result<int64_t> LiveProcess::CreateTimeMs() const {
  Stat st;
  if (auto r = GetStat(proc_, static_cast<uint64_t>(pid_), &st); !r) return r.error();
  auto boot = BootTimeSeconds(proc_);
  if (!boot) return boot.error();
  long ticks = ::sysconf(_SC_CLK_TCK);
  if (ticks <= 0) ticks = 100;
  return (*boot + static_cast<int64_t>(st.Starttime / static_cast<uint64_t>(ticks))) * 1000;
}

Result<std::vector<OpenFd>> LiveProcess::OpenFds() const {
  std::error_code ec;
  fs::directory_iterator it(Dir() / "fd", ec);
  if (ec) return Error("list " + (Dir() / "fd").string() + ": " + ec.message());
  std::vector<OpenFd> fds;
  for (const auto& entry : it) {
    int32_t fd;
    if (!ParseNumber(entry.path().filename().string(), &fd)) continue;
    auto target = ReadLinkText(entry.path());
    if (!target) continue;  // closed meanwhile
    fds.push_back({fd, *target});
  }
  return fds;
}

bool LiveProcess::IsRunning() const {
  std::error_code ec;
  return fs::exists(Dir(), ec);
}

Result<LiveProcess> ProcFs::Open(int32_t pid) const {
  if (pid <= 0) return Error(fmt::format("invalid pid {}", pid));
  std::error_code ec;
  if (!fs::is_directory(root_ / std::to_string(pid), ec)) return Error(fmt::format("process {} not found", pid));
  return LiveProcess(root_, pid);
}

Result<std::vector<LiveProcess>> ProcFs::List() const {
  std::error_code ec;
  fs::directory_iterator it(root_, ec);
  if (ec) return Error("list " + root_.string() + ": " + ec.message());
  std::vector<LiveProcess> out;
  for (const auto& entry : it) {
    int32_t pid;
    if (!ParseNumber(entry.path().filename().string(), &pid)) continue;
    if (auto p = Open(pid)) out.push_back(std::move(*p));
  }
  return out;
}

Result<void> GetStat(const fs::path& proc, uint64_t pid, Stat* stat) {
  *stat = Stat{};
  auto data = ReadSmallFile(proc / std::to_string(pid) / "stat");
  if (!data) return data.error();
  const std::string& text = *data;
  size_t open = text.find('(');
  size_t close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) {
    return Error("failed to parse comm field");
  }
  stat->Comm = text.substr(open, close - open + 1);
  std::istringstream head(text.substr(0, open));
  head >> stat->PID;
  std::istringstream in(close + 2 <= text.size() ? text.substr(close + 2) : std::string());
  in >> stat->State >> stat->PPID >> stat->Pgrp >> stat->Session >> stat->TtyNr >> stat->Tpgid >> stat->Flags >>
      stat->Minflt >> stat->Cminflt >> stat->Majflt >> stat->Cmajflt >> stat->Utime >> stat->Stime >>
      stat->Cutime >> stat->Cstime >> stat->Priority >> stat->Nice >> stat->NumThreads >> stat->Itrealvalue >>
      stat->Starttime;
  if (!head || !in) return Error("failed to parse stat file: unexpected content");
  return Ok();
}

int32_t GetProcessSession(const fs::path& proc, int32_t pid) {
  auto data = ReadSmallFile(proc / std::to_string(pid) / "sessionid");
  if (!data) return -1;
  uint64_t v;
  if (!ParseNumber(Trim(*data), &v)) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(v));
}

uint32_t ReadNamespace(const fs::path& proc, int32_t pid, std::string_view name) {
  auto target = ReadLinkText(proc / std::to_string(pid) / "ns" / std::string(name));
  if (!target) return 0;
  const std::string& t = *target;
  size_t b = t.find_first_of("0123456789");
  if (b == std::string::npos) return 0;
  size_t e = t.find_last_of("0123456789");
  uint64_t v;
  if (!ParseNumber(std::string_view(t).substr(b, e - b + 1), &v)) return 0;
  return static_cast<uint32_t>(v);
}

lx::Namespaces ReadNamespacesFor(const fs::path& proc, int32_t pid) {
  lx::Namespaces ns;
  ns.set_cgroup(ReadNamespace(proc, pid, "cgroup"));
  ns.set_ipc(ReadNamespace(proc, pid, "ipc"));
  ns.set_mnt(ReadNamespace(proc, pid, "mnt"));
  ns.set_net(ReadNamespace(proc, pid, "net"));
  ns.set_pid(ReadNamespace(proc, pid, "pid"));
  ns.set_pid_for_children(ReadNamespace(proc, pid, "pid_for_children"));
  ns.set_time(ReadNamespace(proc, pid, "time"));
  ns.set_time_for_children(ReadNamespace(proc, pid, "time_for_children"));
  ns.set_user(ReadNamespace(proc, pid, "user"));
  ns.set_uts(ReadNamespace(proc, pid, "uts"));
  return ns;
}

std::string GetProcessSecurityContext(const fs::path& proc, int32_t pid) {
  auto data = ReadSmallFile(proc / std::to_string(pid) / "attr" / "current");
  return data ? *data : std::string();
}

std::string ProcessSecurityContext::At(size_t index) const {
  size_t start = 0;
  for (size_t i = 0; i < index; ++i) {
    size_t colon = text_.find(':', start);
    if (colon == std::string::npos) return {};
    start = colon + 1;
  }
  size_t end = text_.find(':', start);
  return text_.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string LookPath(std::string_view name) {
  if (name.empty()) return {};
  const char* path_env = std::getenv("PATH");
  if (!path_env) return {};
  std::string_view dirs(path_env);
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t colon = dirs.find(':', start);
    std::string_view dir = dirs.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    if (!dir.empty()) {
      std::string candidate = std::string(dir) + "/" + std::string(name);
      struct stat st;
      if (::stat(candidate.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && (st.st_mode & 0111) != 0) return candidate;
    }
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return {};
}

}  // namespace travik::state
