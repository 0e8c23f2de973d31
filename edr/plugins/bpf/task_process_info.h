// task_process_info.h — a raw kernel task record (fork, exit, exec, scanner
// slots) seen through the host state model's process-information interface,
// so the model can build or refresh its records from it.
#pragma once

#include <filesystem>
#include <optional>

#include "edr/plugins/bpf/process_adapters.h"
#include "edr/state/process_info.h"

namespace travik::bpf {

class TaskProcessInfo final : public state::ProcessInfo {
 public:
  // `task` must outlive this view; `proc` is where the audit session is read.
  TaskProcessInfo(const ProcessTaskAdapter& task, std::filesystem::path proc)
      : task_(task), proc_(std::move(proc)) {}

  std::string GetCli() const override { return task_.GetCli(); }
  state::TimePoint GetCreateTime() const override;
  int64_t GetCreateTimeRaw() const override { return task_.GetCreateTimeRaw(); }
  int32_t GetEGid() const override { return task_.GetEGid(); }
  int32_t GetEUid() const override { return task_.GetEUid(); }
  std::string GetEnv() const override { return task_.GetEnv(); }
  std::string GetExe() const override { return task_.GetExe(); }
  std::optional<qor::xdr::endpoint::linux::Namespaces> GetNamespaces() const override {
    return task_.GetNamespaces();
  }
  int32_t GetPGid() const override { return task_.GetPGid(); }
  int32_t GetPPid() const override { return task_.GetPPid(); }
  int32_t GetPid() const override { return task_.GetPid(); }
  uint64_t GetSelfExecId() const override { return task_.GetSelfExecId(); }
  // The audit session of the process, read once (-1 when unreadable).
  int32_t GetSessionId() const override;

 private:
  const ProcessTaskAdapter& task_;
  std::filesystem::path proc_;
  mutable std::optional<int32_t> session_;
};

}  // namespace travik::bpf
