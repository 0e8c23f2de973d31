// process_info.h — what a process record is built from: the interface every
// source of process facts answers (/proc, kernel records, scanners, audit),
// the /proc adapter and the adapter of fixed values for unreadable pids.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "edr/state/proc_fs.h"
#include "qor/xdr/endpoint/linux/linux.pb.h"

namespace travik::state {

using TimePoint = std::chrono::system_clock::time_point;

class ProcessInfo {
 public:
  virtual ~ProcessInfo() = default;
  virtual std::string GetCli() const = 0;
  virtual TimePoint GetCreateTime() const = 0;
  virtual int64_t GetCreateTimeRaw() const = 0;  // ns since the epoch
  virtual int32_t GetEGid() const = 0;
  virtual int32_t GetEUid() const = 0;
  virtual std::string GetEnv() const = 0;
  virtual std::string GetExe() const = 0;
  virtual std::optional<qor::xdr::endpoint::linux::Namespaces> GetNamespaces() const = 0;
  virtual int32_t GetPGid() const = 0;
  virtual int32_t GetPPid() const = 0;
  virtual int32_t GetPid() const = 0;
  virtual uint64_t GetSelfExecId() const = 0;
  virtual int32_t GetSessionId() const = 0;
};

// Implemented only by sources that know a security context.
class ProcessLinuxSecurityInfo {
 public:
  virtual ~ProcessLinuxSecurityInfo() = default;
  virtual std::string GetSubjCategory() const = 0;
  virtual std::string GetSubjDomain() const = 0;
  virtual std::string GetSubjLevel() const = 0;
  virtual std::string GetSubjRole() const = 0;
  virtual std::string GetSubjUser() const = 0;
};

class ProcessLinuxCredsInfo {
 public:
  virtual ~ProcessLinuxCredsInfo() = default;
  virtual std::optional<qor::xdr::endpoint::linux::Creds> GetCreds() const = 0;
};

// A live process read from /proc; every getter reads again and falls back to
// a fixed value when the process is gone.
class PsProcessAdapter final : public ProcessInfo, public ProcessLinuxSecurityInfo, public ProcessLinuxCredsInfo {
 public:
  std::string GetCli() const override;
  TimePoint GetCreateTime() const override;
  int64_t GetCreateTimeRaw() const override;
  int32_t GetEGid() const override;
  int32_t GetEUid() const override;
  std::string GetEnv() const override;
  std::string GetExe() const override { return executable_; }
  std::optional<qor::xdr::endpoint::linux::Namespaces> GetNamespaces() const override;
  int32_t GetPGid() const override;
  int32_t GetPPid() const override;
  int32_t GetPid() const override { return process_.Pid(); }
  uint64_t GetSelfExecId() const override { return 0; }
  int32_t GetSessionId() const override;
  int32_t GetSession() const { return GetSessionId(); }

  std::string GetSubjCategory() const override { return Context().Category(); }
  std::string GetSubjDomain() const override { return Context().Domain(); }
  std::string GetSubjLevel() const override { return Context().Level(); }
  std::string GetSubjRole() const override { return Context().Role(); }
  std::string GetSubjUser() const override { return Context().User(); }

  std::optional<qor::xdr::endpoint::linux::Creds> GetCreds() const override;

 private:
  friend PsProcessAdapter NewPsProcessAdapter(LiveProcess process);
  explicit PsProcessAdapter(LiveProcess process) : process_(std::move(process)) {}
  ProcessSecurityContext Context() const;
  int64_t CreateTimeMs() const;

  LiveProcess process_;
  std::string executable_;
  std::string se_ctx_;
};

PsProcessAdapter NewPsProcessAdapter(LiveProcess process);

// Fixed answers for a pid that cannot be read.
class EmptyProcessAdapter final : public ProcessInfo {
 public:
  explicit EmptyProcessAdapter(int32_t pid) : Pid(pid) {}
  std::string GetCli() const override { return {}; }
  TimePoint GetCreateTime() const override { return TimePoint{}; }
  int64_t GetCreateTimeRaw() const override { return 0; }
  int32_t GetEGid() const override { return -1; }
  int32_t GetEUid() const override { return -1; }
  std::string GetEnv() const override { return {}; }
  std::string GetExe() const override { return {}; }
  std::optional<qor::xdr::endpoint::linux::Namespaces> GetNamespaces() const override { return std::nullopt; }
  int32_t GetPGid() const override { return 0; }
  int32_t GetPPid() const override { return 0; }
  int32_t GetPid() const override { return Pid; }
  uint64_t GetSelfExecId() const override { return 0; }
  int32_t GetSessionId() const override { return 0; }
  int32_t GetSession() const { return -1; }

  int32_t Pid;
};

}  // namespace travik::state
