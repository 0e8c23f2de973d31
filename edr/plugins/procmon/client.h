// client.h — the process monitor client: loads the process programs, reads
// their records and turns them into `Event` messages (exec, exit, credential
// changes, mappings and protection changes).
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "edr/plugins/bpf/client.h"
#include "edr/plugins/bpf/path_filter.h"
#include "edr/plugins/bpf/timekeeper.h"
#include "qor/xdr/endpoint/endpoint.pb.h"

namespace travik::procmon {

// Where events go (the agent's event pipeline).
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void PostEvent(std::unique_ptr<qor::xdr::endpoint::Event> event) = 0;
};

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
  EventSink* Sink = nullptr;
  // Events of this process and its descendants are dropped (0: none).
  uint32_t SelfPid = 0;
  // Path rules loaded into the kernel before the probes attach.
  bpf::PathFilterConfig Filters;
};

// Operation names of the path rules and their kernel event bits.
const std::map<std::string, uint32_t>& OperationTable();

struct ProcmonStatus {
  int32_t ForksTracked = 0, ExecsTracked = 0, ExitsTracked = 0;
};

bpf::ProbeTable ProcmonProbeTable();
std::string_view EmbeddedObject();

class Client {
 public:
  static Result<std::unique_ptr<Client>> NewClient(Options options);
  ~Client();

  // Self filter, then the probes of every enabled event type; then polling.
  Result<void> Start();
  void Stop();
  Result<void> SetUpFiltering();
  ProcmonStatus GetStatus() const;
  bpf::Timekeeper& Timekeeper() { return *timekeeper_; }

  bpf::BPFClient& Module() { return *module_; }
  const ProcmonStats& Stats() const { return stats_; }
  uint64_t LostRecords() const;
  void processEvent(const bpf::RawBPFEvent& event);

 private:
  struct Image {
    qor::xdr::endpoint::Process process;
    bool executed = false;
    std::shared_ptr<std::atomic<int>> group;
  };
  Client() = default;
  void Post(int32_t type, qor::xdr::endpoint::EventData data, const qor::xdr::endpoint::Process& process);
  bool IsSelf(int32_t pid, int32_t ppid) const;
  void onExec(std::string_view rec);
  void onExit(std::string_view rec);
  void onFork(std::string_view rec);
  void onCredsChanged(std::string_view rec);
  void onMmap(std::string_view rec);
  void onMprotect(std::string_view rec);

  Options options_;
  std::unique_ptr<bpf::BPFClient> module_;
  std::unique_ptr<bpf::Timekeeper> timekeeper_;
  ProcmonStats stats_;
  std::mutex mu_;
  std::map<int32_t, Image> images_;  // the image each process runs, by pid
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

qor::xdr::endpoint::MmapFlags newMmapFlags(uint64_t v);

}  // namespace travik::procmon
