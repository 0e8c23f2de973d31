// proc_fs.h — the process-information reader over a /proc tree (the host's,
// or a fixture): live processes, their files, and the single-file readers the
// process adapters use.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "edr/core/error.h"
#include "edr/core/host_paths.h"
#include "qor/xdr/endpoint/linux/linux.pb.h"

namespace travik::state {

struct OpenFd {
  int32_t fd = 0;
  std::string path;
};

// A handle on one process of a /proc tree; every call reads the files again.
class LiveProcess {
 public:
  LiveProcess(std::filesystem::path proc, int32_t pid) : proc_(std::move(proc)), pid_(pid) {}
  int32_t Pid() const { return pid_; }
  const std::filesystem::path& ProcRoot() const { return proc_; }
  std::filesystem::path Dir() const { return proc_ / std::to_string(pid_); }

  Result<std::string> Exe() const;                   // target of the exe link
  Result<std::string> Name() const;                  // comm when 1-14 characters, else status Name
  Result<std::vector<std::string>> Cmdline() const;  // NUL-split, empty pieces dropped
  Result<std::vector<std::string>> Environ() const;  // NUL-split; a final NUL gives an empty last entry
  Result<int32_t> Ppid() const;                      // fails for 0 and for a parent that is gone
  Result<std::vector<int32_t>> Uids() const;         // real, effective, saved, file-system
  Result<std::vector<int32_t>> Gids() const;
  Result<int64_t> CreateTimeMs() const;              // start time, whole seconds, in milliseconds
  Result<std::vector<OpenFd>> OpenFds() const;
  bool IsRunning() const;

 private:
  Result<std::string> StatusField(std::string_view key) const;
  std::filesystem::path proc_;
  int32_t pid_;
};

class ProcFs {
 public:
  explicit ProcFs(std::filesystem::path root = DefaultHostPaths().proc) : root_(std::move(root)) {}
  const std::filesystem::path& Root() const { return root_; }
  // Fails for a pid of 0 or less and for a pid without a directory.
  Result<LiveProcess> Open(int32_t pid) const;
  // Every numeric entry that can be opened.
  Result<std::vector<LiveProcess>> List() const;

 private:
  std::filesystem::path root_;
};

// Fields 1-22 of a process's stat line.
struct Stat {
  int64_t PID = 0;
  std::string Comm;
  char State = 0;
  int64_t PPID = 0, Pgrp = 0, Session = 0, TtyNr = 0, Tpgid = 0;
  uint64_t Flags = 0;
  uint64_t Minflt = 0, Cminflt = 0, Majflt = 0, Cmajflt = 0, Utime = 0, Stime = 0;
  int64_t Cutime = 0, Cstime = 0, Priority = 0, Nice = 0, NumThreads = 0, Itrealvalue = 0;
  uint64_t Starttime = 0;
};

Result<void> GetStat(const std::filesystem::path& proc, uint64_t pid, Stat* stat);
// The audit session id; -1 when unset or unreadable, 0 when not a number.
int32_t GetProcessSession(const std::filesystem::path& proc, int32_t pid);
uint32_t ReadNamespace(const std::filesystem::path& proc, int32_t pid, std::string_view name);
qor::xdr::endpoint::linux::Namespaces ReadNamespacesFor(const std::filesystem::path& proc, int32_t pid);
// attr/current exactly as read; empty when unreadable.
std::string GetProcessSecurityContext(const std::filesystem::path& proc, int32_t pid);

// A security context "user:role:type:domain:level:category" split into parts.
class ProcessSecurityContext {
 public:
  explicit ProcessSecurityContext(std::string text) : text_(std::move(text)) {}
  std::string User() const { return At(0); }
  std::string Role() const { return At(1); }
  std::string Domain() const { return At(3); }
  std::string Level() const { return At(4); }
  std::string Category() const { return At(5); }
  const std::string& Text() const { return text_; }

 private:
  std::string At(size_t index) const;
  std::string text_;
};

// The first directory of the agent's PATH holding an executable, non-directory
// entry of that name; empty when none.
std::string LookPath(std::string_view name);

// Whole-file read (for /proc, whose files report size 0).
Result<std::string> ReadSmallFile(const std::filesystem::path& path);

}  // namespace travik::state
