// test_process_info.h — process information with values set by the test.
#pragma once

#include "edr/state/process_info.h"

namespace travik::state::testing {

struct FakeProcessInfo : ProcessInfo {
  int32_t pid = 0, ppid = 0, euid = -1, egid = -1, pgid = 0, session = 0;
  uint64_t exec_id = 0;
  TimePoint created{};
  std::string cli, env, exe;
  std::optional<qor::xdr::endpoint::linux::Namespaces> ns;

  std::string GetCli() const override { return cli; }
  TimePoint GetCreateTime() const override { return created; }
  int64_t GetCreateTimeRaw() const override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(created.time_since_epoch()).count();
  }
  int32_t GetEGid() const override { return egid; }
  int32_t GetEUid() const override { return euid; }
  std::string GetEnv() const override { return env; }
  std::string GetExe() const override { return exe; }
  std::optional<qor::xdr::endpoint::linux::Namespaces> GetNamespaces() const override { return ns; }
  int32_t GetPGid() const override { return pgid; }
  int32_t GetPPid() const override { return ppid; }
  int32_t GetPid() const override { return pid; }
  uint64_t GetSelfExecId() const override { return exec_id; }
  int32_t GetSessionId() const override { return session; }
};

}  // namespace travik::state::testing
