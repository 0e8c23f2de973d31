#include "edr/plugins/bpf/client.h"

#include <bpf/bpf.h>
#include <bpf/libbpf.h>
#include <sys/resource.h>

#include <cstdarg>
#include <cstdio>
#include <set>

#include "edr/core/log.h"
#include "edr/plugins/bpf/switch_probe.h"

namespace travik::bpf {
using namespace ::travik::log;
namespace {

std::atomic<bool> g_bpf_debug{false};

int LibbpfPrint(enum libbpf_print_level level, const char* format, va_list args) {
  if (level == LIBBPF_DEBUG && !g_bpf_debug.load()) return 0;
  return vfprintf(stderr, format, args);
}

std::string EventName(int32_t type) { return type == 0 ? "SYSTEM" : std::to_string(type); }

Result<void> Gather(const std::vector<Error>& errors) {
  if (errors.empty()) return Ok();
  std::string text;
  for (const auto& e : errors) text += (text.empty() ? "" : "; ") + e.message();
  return Error(text);
}

}  // namespace

void SetBpfLoggers(bool debug) {
  g_bpf_debug = debug;
  libbpf_set_print(LibbpfPrint);
}

Result<std::unique_ptr<BPFClient>> BPFClient::NewBPFClient(ClientContext ctx, const BTFKernRelocations& table,
                                                           std::string_view btf_blob, std::string_view object,
                                                           const std::string& name) {
  auto btf = CheckBTF(table, btf_blob);
  if (!btf) return btf.error();
  Debug("Got kernel version: {}", btf->Kver);
  struct rlimit lim {512u << 20, 512u << 20};
  // Kernels since 5.11 charge eBPF memory to the cgroup and ignore this
  // limit; where it cannot be raised, the object load reports any real lack.
  if (setrlimit(RLIMIT_MEMLOCK, &lim) != 0 && btf->Kver < KernelVersionCode(5, 11, 0))
    return ErrnoError("setrlimit", errno);
  std::string btf_path = btf->SystemPath.empty() ? btf->EmbeddedPath : btf->SystemPath;
  LIBBPF_OPTS(bpf_object_open_opts, opts, .object_name = name.c_str(), .btf_custom_path = btf_path.c_str());
  bpf_object* obj = bpf_object__open_mem(object.data(), object.size(), &opts);
  if (!obj) return ErrnoError("open eBPF object " + name, errno);
  std::unique_ptr<BPFClient> c(new BPFClient());
  c->ctx_ = std::move(ctx);
  c->module_ = obj;
  c->kver_ = btf->Kver;
  c->caps_ = c->ctx_.Capabilities ? *c->ctx_.Capabilities : DetectCapabilities();
  c->name_ = name;
  return c;
}

BPFClient::~BPFClient() { Stop(); }

Result<void> BPFClient::InitModule(const ProbeTable& table) {
  KernelTarget target{kver_, caps_.kprobe};
  std::set<std::string> known;
  for (const auto& [type, configs] : table) {
    auto& entry = probe_by_event_[type];
    for (const auto& config : configs) {
      auto probes = config->GetProbes(target);
      if (dynamic_cast<SwitchProbe*>(config.get())) {
        for (const auto& p : config->GetAllProbes()) known.insert(p->GetName());
      } else if (!probes.empty()) {
        known.insert(probes.front()->GetName());
      }
      for (const auto& p : probes) {
        if (probe_map_.count(p->GetName())) Err("BPF program {} already exists", p->GetName());
        probe_map_[p->GetName()] = p;
        entry.probes.push_back(p);
      }
    }
  }
  bool unknown = false;
  bpf_program* prog;
  bpf_object__for_each_program(prog, module_) {
    std::string n = bpf_program__name(prog);
    if (!known.count(n) && n.rfind("test_", 0) != 0) {
      Err("Found unknown probe {} in module {}", n, name_);
      unknown = true;
    }
    bpf_program__set_autoload(prog, false);
  }
  if (unknown) {
    std::string json = "{";
    for (const auto& n : known) json += (json.size() > 1 ? ",\n  \"" : "\n  \"") + n + "\": true";
    Info("Known probes: {}", json + "\n}");
  }
  for (const auto& [name, probe] : probe_map_) {
    if (auto r = EnableProbe(probe); !r) Err("Failed to enable BPF probe {}: {}", name, r.error().message());
  }
  if (int err = bpf_object__load(module_); err) return ErrnoError("load eBPF object " + name_, -err);
  for (const auto& [name, probe] : probe_map_) {
    if (auto r = InitProbe(probe); !r) Err("Failed to init BPF probe {}: {}", name, r.error().message());
  }
  return Ok();
}

Result<void> BPFClient::EnableProbe(const std::shared_ptr<BpfProbeType>& probe) {
  bpf_program* prog = bpf_object__find_program_by_name(module_, probe->GetName().c_str());
  if (!prog) return Error("program " + probe->GetName() + " not found");
  bpf_program__set_autoload(prog, true);
  if (auto fb = probe->GetFallback()) (void)EnableProbe(fb);
  return Ok();
}

Result<void> BPFClient::InitProbe(const std::shared_ptr<BpfProbeType>& probe) {
  bpf_program* prog = bpf_object__find_program_by_name(module_, probe->GetName().c_str());
  if (!prog) return Error("program " + probe->GetName() + " not found");
  if (auto r = probe->Init(prog, module_); !r) Err("Failed to init probe {}: {}", probe->GetName(), r.error().message());
  if (auto fb = probe->GetFallback()) {
    if (auto r = InitProbe(fb); !r) return r;
  }
  Debug("Inited probe {}", probe->GetName());
  return Ok();
}

Result<EventChannel*> BPFClient::NewEventChannel(const std::string& map, size_t pages, int priority,
                                                 ProcessEventCallback callback) {
  auto ch = EventChannel::NewEventChannel(module_, map, pages, priority, ctx_.OrderingPool, std::move(callback));
  if (!ch) return ch.error();
  channels_.push_back(std::move(*ch));
  return channels_.back().get();
}

Result<void> BPFClient::AttachProbe(const std::shared_ptr<BpfProbeType>& probe) {
  std::lock_guard lock(probes_mu_);
  if (stopped_) return ErrProbeNotAttached(probe->GetName());
  for (auto p = probe; p; p = p->GetFallback()) {
    auto r = p->Attach();
    if (r) return Ok();
    Err("Failed to attach BPF probe {}: {}", p->GetName(), r.error().message());
  }
  return ErrProbeNotAttached(probe->GetName());
}

Result<void> BPFClient::DetachProbe(const std::shared_ptr<BpfProbeType>& probe) {
  std::lock_guard lock(probes_mu_);
  if (stopped_) return Ok();  // Stop destroys every link itself
  for (auto p = probe; p; p = p->GetFallback()) {
    auto r = p->Detach();
    if (r) return Ok();
    Err("Failed to detach BPF probe {}: {}", p->GetName(), r.error().message());
  }
  return ErrProbeNotDetached(probe->GetName());
}

void BPFClient::AttachProbeByName(const std::string& name) {
  auto it = probe_map_.find(name);
  if (it == probe_map_.end()) return;
  if (AttachProbe(it->second)) Debug("BPF probe {} attached", name);
}

void BPFClient::DetachProbeByName(const std::string& name) {
  auto it = probe_map_.find(name);
  if (it == probe_map_.end()) return;
  if (DetachProbe(it->second)) Debug("BPF probe {} detached", name);
}

Result<void> BPFClient::EnableEvent(int32_t type) {
  auto it = probe_by_event_.find(type);
  if (it == probe_by_event_.end()) {
    Warn("Plugin {} does not produce events of type {}", name_, EventName(type));
    return Ok();
  }
  if (it->second.enabled) {
    Debug("Event {} already enabled", EventName(type));
    return Ok();
  }
  Info("{}: enabling event {}", name_, EventName(type));
  std::vector<Error> errors;
  for (const auto& p : it->second.probes) {
    if (auto r = AttachProbe(p); r) {
      Debug("BPF probe {} attached", p->GetName());
    } else {
      errors.push_back(r.error());
    }
  }
  it->second.enabled = true;
  return Gather(errors);
}

void BPFClient::DisableEvent(int32_t type) {
  auto it = probe_by_event_.find(type);
  if (it == probe_by_event_.end()) {
    Warn("Plugin {} does not produce events of type {}", name_, EventName(type));
    return;
  }
  if (!it->second.enabled) {
    Debug("Event {} already disabled", EventName(type));
    return;
  }
  Info("{}: disabling event {}", name_, EventName(type));
  for (const auto& p : it->second.probes) {
    if (DetachProbe(p)) Debug("BPF probe {} detached", p->GetName());
  }
  it->second.enabled = false;
}

Result<void> BPFClient::AttachProbes() {
  std::vector<Error> errors;
  for (const auto& [type, entry] : probe_by_event_) {
    auto sw = ctx_.EventSwitches.find(type);
    if (sw == ctx_.EventSwitches.end() || sw->second) {
      if (auto r = EnableEvent(type); !r) errors.push_back(r.error());
    } else {
      Info("Event {} disabled", EventName(type));
      for (const auto& p : entry.probes) Debug("Skipping BPF probe {}", p->GetName());
    }
  }
  return Gather(errors);
}

std::map<int32_t, BPFEventStatus> BPFClient::GetEventStatus() const {
  std::map<int32_t, BPFEventStatus> out;
  for (const auto& [type, entry] : probe_by_event_) {
    auto& s = out[type];
    s.Enabled = entry.enabled;
    for (const auto& p : entry.probes) {
      auto st = p->GetStatus();
      s.Probes.insert(s.Probes.end(), st.begin(), st.end());
    }
  }
  return out;
}

std::vector<BPFProbeStatus> BPFClient::GetProbeStatus() const {
  std::vector<BPFProbeStatus> out;
  for (const auto& [name, p] : probe_map_) {
    auto st = p->GetStatus();
    out.insert(out.end(), st.begin(), st.end());
  }
  return out;
}

Result<void> BPFClient::SetBpfDebug() {
  bpf_map* map = bpf_object__find_map_by_name(module_, "debug_enabled");
  if (!map) return Error("map debug_enabled not found");
  uint32_t key = 0;
  uint8_t value = ctx_.Debug ? 1 : 0;
  if (bpf_map__update_elem(map, &key, sizeof(key), &value, sizeof(value), BPF_ANY)) return ErrnoError("update debug_enabled", errno);
  return Ok();
}

Result<void> BPFClient::SetKernelVersion() {
  bpf_map* map = bpf_object__find_map_by_name(module_, "kernel_version");
  if (!map) return Error("map kernel_version not found");
  Debug("Setting kernel version {}", kver_);
  uint32_t key = 0;
  if (bpf_map__update_elem(map, &key, sizeof(key), &kver_, sizeof(kver_), BPF_ANY)) return ErrnoError("update kernel_version", errno);
  return Ok();
}

Result<void> BPFClient::FilterSelfPids(uint32_t pid) {
  bpf_map* map = bpf_object__find_map_by_name(module_, "self_pids");
  if (!map) return Error("map self_pids not found");
  uint8_t yes = 1;
  if (bpf_map__update_elem(map, &pid, sizeof(pid), &yes, sizeof(yes), BPF_NOEXIST) != 0) {
    if (errno == EEXIST) return Ok();
    auto e = ErrnoError("update self_pids", errno);
    Err("Unable to update self pids with pid: {}", e.message());
    return e;
  }
  Info("{} filtering by pid: {}", name_, pid);
  return Ok();
}

void BPFClient::Start() {
  for (auto& ch : channels_) ch->Start(300);
}

void BPFClient::Stop() {
  {
    std::lock_guard lock(probes_mu_);
    if (stopped_) return;
    stopped_ = true;
  }
  // Channels close without the lock: their threads may be inside a probe call.
  for (auto& ch : channels_) ch->Close();
  std::lock_guard lock(probes_mu_);
  for (auto& [name, probe] : probe_map_) {
    for (auto p = probe; p; p = p->GetFallback()) {
      for (auto& [link_name, link] : p->GetLinks()) {
        if (!link.Link) continue;
        bpf_link__destroy(link.Link);
        link.Link = nullptr;
        Info("Cleaned up BPF hook {}", link_name);
      }
      p->GetLinks().clear();
    }
  }
  channels_.clear();
  if (module_) {
    // Tail-call arrays hold the programs that use them: empty them first so
    // that no reference cycle keeps either in the kernel after we close.
    bpf_map* map;
    bpf_object__for_each_map(map, module_) {
      if (bpf_map__type(map) != BPF_MAP_TYPE_PROG_ARRAY || bpf_map__fd(map) < 0) continue;
      for (uint32_t key = 0; key < bpf_map__max_entries(map); ++key) bpf_map_delete_elem(bpf_map__fd(map), &key);
    }
    bpf_object__close(module_);
  }
  module_ = nullptr;
}

}  // namespace travik::bpf
