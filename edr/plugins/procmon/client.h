// client.h — the process monitor client: loads the process programs, reads
// their records, keeps the host state model's process table in step with the
// kernel (one record per executed image) and turns the records into `Event`
// messages (exec, exit, credential changes, mappings, protection changes).
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <filesystem>
#include <map>
#include <memory>
#include <string_view>

#include "edr/core/work_pool.h"
#include "edr/pipeline/controller.h"
#include "edr/pipeline/endpoint_info.h"
#include "edr/plugins/bpf/client.h"
#include "edr/plugins/bpf/path_filter.h"
#include "edr/plugins/bpf/timekeeper.h"
#include "edr/plugins/procmon/scanner.h"
#include "edr/state/system_state.h"
#include "ipc.pb.h"
#include "qor/xdr/endpoint/endpoint.pb.h"

namespace travik::procmon {

// Linux event types of the event model.
inline constexpr int32_t kProcessExec = 10200;
inline constexpr int32_t kProcessExit = 10201;
inline constexpr int32_t kProcessCredsChanged = 10202;
inline constexpr int32_t kProcessMmap = 10204;
inline constexpr int32_t kProcessMprotect = 10205;

struct ProcmonStats {
  std::atomic<int64_t> NForks{0}, NExecs{0}, NExits{0};
};

struct Options {
  bpf::ClientContext Context;
  std::shared_ptr<SystemState> State;            // required
  std::shared_ptr<const EndpointInfo> EpInfo;    // may be null: events carry no machine id
  // The agent's pid: events of it and of its descendants are dropped (0: none).
  uint32_t SelfPid = 0;
  // Path rules loaded into the kernel before the probes attach.
  bpf::PathFilterConfig Filters;
  // Where the scanner's control file lives.
  std::filesystem::path WorkingDir = ".";
};

// Operation names of the path rules and their kernel event bits.
const std::map<std::string, uint32_t>& OperationTable();

bpf::ProbeTable ProcmonProbeTable();
std::string_view EmbeddedObject();

class Client final : public Worker {
 public:
  static Result<std::unique_ptr<Client>> NewClient(Options options);
  ~Client() override;

  Result<void> SetUpFiltering();
  proto::ProcmonPluginStatus GetStatus() const;
  void ConnectToController(EventController* controller) { provider_.ConnectToController(controller); }

  // Starts polling, takes the first clock reading, then waits for terminate.
  OptionalWorkResult DoWork(MessageBus& bus) override;
  std::string Name() const override { return "BPF procmon client"; }
  // Stops the module: every link, program, map and channel of ours goes.
  void OnTerminate() override;
  void Stop() { OnTerminate(); }

  bpf::Timekeeper& Timekeeper() { return *timekeeper_; }
  ProcessScanner& Scanner() { return *scanner_; }
  bpf::BPFClient& Module() { return *module_; }
  SystemState& State() { return *options_.State; }
  const ProcmonStats& Stats() const { return stats_; }
  uint64_t LostRecords() const;
  void processEvent(const bpf::RawBPFEvent& event);
  bool isEventSelfSpawned(state::ProcessRef p) const;

 private:
  Client() = default;
  void Post(int32_t type, qor::xdr::endpoint::EventData* data, const qor::xdr::endpoint::Process* process);
  Result<void> onExec(std::string_view rec);
  Result<void> onExit(std::string_view rec);
  Result<void> onFork(std::string_view rec);
  Result<void> onCredsChanged(std::string_view rec);
  Result<void> onMmap(std::string_view rec);
  Result<void> onMprotect(std::string_view rec);
  bool Debug() const { return module_->DebugEnabled(); }

  Options options_;
  std::unique_ptr<bpf::BPFClient> module_;
  std::unique_ptr<bpf::Timekeeper> timekeeper_;
  std::unique_ptr<ProcessScanner> scanner_;
  EventProvider provider_;
  ProcmonStats stats_;
  std::atomic<bool> stopped_{false};
  // Records released by the ordering pool wait here for the handler task, so
  // the channel readers never wait on the state model and the kernel's
  // buffers drain even when the host is busy.
  void Enqueue(const bpf::RawBPFEvent& event);
  void HandleLoop(std::stop_token stop);
  std::mutex queue_mu_;
  std::condition_variable_any queue_cv_;
  std::deque<bpf::RawBPFEvent> queue_;
  std::jthread handler_;
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

qor::xdr::endpoint::MmapFlags newMmapFlags(uint64_t v);

// Posts events into an events controller; shared with the scanner.
void PostProcessEvent(EventProvider& provider, const EndpointInfo* info, int32_t type,
                      qor::xdr::endpoint::EventData* data, const qor::xdr::endpoint::Process* process);

}  // namespace travik::procmon
