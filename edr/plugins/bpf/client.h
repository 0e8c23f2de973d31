// client.h — the user-space owner of one embedded eBPF object: opens it with
// the right type information, registers its probes per event type, loads the
// programs that suit the running kernel, opens its channels, attaches and
// detaches probes, and releases everything on Stop.
#pragma once

#include <mutex>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "edr/core/error.h"
#include "edr/core/ordering_pool.h"
#include "edr/plugins/bpf/btf.h"
#include "edr/plugins/bpf/event_channel.h"
#include "edr/plugins/bpf/probe.h"

struct bpf_object;

namespace travik::bpf {

// What a sensor's client needs of the agent around it.
struct ClientContext {
  Pool* OrderingPool = nullptr;
  bool Debug = false;
  // The configuration's per-event-type switches; absent means enabled.
  std::map<int32_t, bool> EventSwitches;
  // Overrides the detected capabilities (tests that force a probe set).
  std::optional<KernelCapabilities> Capabilities;
};

struct BPFEventStatus {
  bool Enabled = false;
  std::vector<BPFProbeStatus> Probes;
};

using ProbeTable = std::map<int32_t, std::vector<std::shared_ptr<BpfProbeConfig>>>;

class BPFClient {
 public:
  static Result<std::unique_ptr<BPFClient>> NewBPFClient(ClientContext ctx, const BTFKernRelocations& table,
                                                         std::string_view btf_blob, std::string_view object,
                                                         const std::string& name);
  ~BPFClient();

  Result<void> InitModule(const ProbeTable& probes);
  Result<EventChannel*> NewEventChannel(const std::string& map, size_t pages, int priority,
                                        ProcessEventCallback callback);

  Result<void> AttachProbes();
  Result<void> EnableEvent(int32_t event_type);
  void DisableEvent(int32_t event_type);
  Result<void> AttachProbe(const std::shared_ptr<BpfProbeType>& probe);
  Result<void> DetachProbe(const std::shared_ptr<BpfProbeType>& probe);
  void AttachProbeByName(const std::string& name);
  void DetachProbeByName(const std::string& name);

  std::map<int32_t, BPFEventStatus> GetEventStatus() const;
  std::vector<BPFProbeStatus> GetProbeStatus() const;

  Result<void> SetBpfDebug();
  Result<void> SetKernelVersion();
  Result<void> FilterSelfPids(uint32_t pid);

  void Start();
  void Stop();

  bpf_object* Module() const { return module_; }
  const std::string& Name() const { return name_; }
  uint64_t Kver() const { return kver_; }
  const KernelCapabilities& Capabilities() const { return caps_; }
  const std::vector<std::unique_ptr<EventChannel>>& EventChannels() const { return channels_; }
  Pool* OrderingPool() const { return ctx_.OrderingPool; }
  bool DebugEnabled() const { return ctx_.Debug; }
  void SetDebugMode(bool on) { ctx_.Debug = on; }

 private:
  struct EventProbes {
    bool enabled = false;
    std::vector<std::shared_ptr<BpfProbeType>> probes;
  };
  BPFClient() = default;
  Result<void> EnableProbe(const std::shared_ptr<BpfProbeType>& probe);
  Result<void> InitProbe(const std::shared_ptr<BpfProbeType>& probe);

  ClientContext ctx_;
  bpf_object* module_ = nullptr;
  std::vector<std::unique_ptr<EventChannel>> channels_;
  uint64_t kver_ = 0;
  KernelCapabilities caps_;
  std::string name_;
  std::map<int32_t, EventProbes> probe_by_event_;
  std::map<std::string, std::shared_ptr<BpfProbeType>> probe_map_;
  // Guards the probes' links: timekeeper, scanner and commands attach and
  // detach from their own threads, and nothing may attach once Stop began
  // (such a link would outlive the module and keep its program in the kernel).
  std::recursive_mutex probes_mu_;
  bool stopped_ = false;
};

// Routes libbpf's own messages to standard error; debug lines only when
// asked for. Installed once, before any object is opened.
void SetBpfLoggers(bool debug);

}  // namespace travik::bpf
