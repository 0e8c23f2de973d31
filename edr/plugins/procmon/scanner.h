// scanner.h — fills the host state model with the processes that ran before
// the sensor started, by making the kernel walk its task list (16 tasks per
// step, one step per chmod of a control file to 0600), then reports the
// running process tree as exec events. /proc is the fallback.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "edr/plugins/bpf/client.h"
#include "edr/plugins/bpf/process_adapters.h"
#include "edr/plugins/bpf/task_process_info.h"
#include "edr/state/system_state.h"

namespace travik::procmon {

inline constexpr char kControlFileName[] = ".travikcontrol";
// Triggers after which a walk that has not come back to its start is given up.
inline constexpr int kScannerMaxCalls = 8192;

// One walked task: the kernel's task record, with /proc for what it lacks.
class DiscoveredProcess final : public state::ProcessInfo {
 public:
  DiscoveredProcess(bpf::ProcessHeaderAdapter header, std::optional<state::PsProcessAdapter> ps,
                    std::filesystem::path proc);
  std::string GetCli() const override;
  state::TimePoint GetCreateTime() const override;
  int64_t GetCreateTimeRaw() const override { return header_.GetCreateTimeRaw(); }
  int32_t GetEGid() const override { return header_.GetEGid(); }
  int32_t GetEUid() const override { return header_.GetEUid(); }
  std::string GetEnv() const override { return ps_ ? ps_->GetEnv() : std::string(); }
  std::string GetExe() const override { return ps_ ? ps_->GetExe() : std::string(); }
  std::optional<qor::xdr::endpoint::linux::Namespaces> GetNamespaces() const override {
    return header_.GetNamespaces();
  }
  int32_t GetPGid() const override { return header_.GetPGid(); }
  int32_t GetPPid() const override { return header_.GetPPid(); }
  int32_t GetPid() const override { return header_.GetPid(); }
  uint64_t GetSelfExecId() const override { return header_.GetSelfExecId(); }
  int32_t GetSessionId() const override;
  int32_t GetTid() const { return header_.GetTid(); }
  uint64_t GetParentExecId() const { return header_.GetParentExecId(); }
  uint32_t GetFlags() const { return header_.GetFlags(); }

 private:
  bpf::ProcessHeaderAdapter header_;
  std::optional<state::PsProcessAdapter> ps_;
  std::filesystem::path proc_;
};

class ProcessScanner {
 public:
  using PostTreeEvent = std::function<void(qor::xdr::endpoint::EventData*, const qor::xdr::endpoint::Process*)>;

  // Reads the initial task's address from the kernel's symbol table.
  static Result<std::unique_ptr<ProcessScanner>> NewProcessScanner(bpf::BPFClient* client,
                                                                   std::shared_ptr<SystemState> state,
                                                                   std::filesystem::path working_dir,
                                                                   PostTreeEvent post);
  ~ProcessScanner();

  // Prepares the kernel's walk position and opens "tasklist_map".
  Result<void> CreateEventChannel();
  // Runs the walk to its end (or the /proc fallback). The task-list trigger
  // is attached only for the length of the scan.
  void Scan(std::stop_token stop = {});
  void Close();

  Result<void> updateCurrentTask(uint64_t position);
  Result<void> createProcesses();
  // True when the walk has come back to the initial task.
  bool onDiscoverEvent(std::string_view record);

  uint64_t InitTask() const { return initTask_; }
  uint64_t LastTask() const { return lastTask_; }
  size_t ScannedRecords() const { return scannedTasks_.size(); }
  bool Completed() const { return completed_; }
  bool FellBack() const { return fell_back_; }
  size_t Discovered() const { return discovered_; }

 private:
  ProcessScanner() = default;
  void SetTrigger(bool on);

  std::unique_ptr<bpf::EventChannel> ch_;
  bpf::BPFClient* client_ = nullptr;
  std::shared_ptr<SystemState> state_;
  uint64_t initTask_ = 0;
  uint64_t lastTask_ = 0;
  std::map<uint64_t, std::string> scannedTasks_;
  std::filesystem::path working_dir_;
  PostTreeEvent post_;
  bool completed_ = false;
  bool fell_back_ = false;
  size_t discovered_ = 0;

  // Records and losses handed over by the channel's reader.
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> records_;
  uint64_t lost_ = 0;
  bool closed_ = false;
};

// The address of a core-kernel symbol (not a module's) in a kallsyms listing.
Result<uint64_t> KernelSymbolAddress(const std::filesystem::path& kallsyms, std::string_view name);

}  // namespace travik::procmon
