#include "edr/plugins/bpf/probe.h"

#include <bpf/bpf.h>
#include <bpf/libbpf.h>

#include "edr/core/log.h"

namespace travik::bpf {
using namespace ::travik::log;

Error ErrProbeAlreadyAttached(const std::string& name) { return Error("Program " + name + " is already attached"); }
Error ErrProgramNotLoaded(const std::string& name) { return Error("Program " + name + " is not loaded"); }
Error ErrProbeNotDetached(const std::string& name) { return Error("Probe " + name + " is not detached"); }
Error ErrProbeNotAttached(const std::string& name) { return Error("Probe " + name + " is not attached"); }

std::string ProgramTypeName(const bpf_program* program) {
  if (!program) return "BPF_PROG_TYPE_UNSPEC";
  const char* name = libbpf_bpf_prog_type_str(bpf_program__type(program));
  if (!name) return "BPF_PROG_TYPE_UNSPEC";
  std::string upper = "BPF_PROG_TYPE_";
  for (const char* c = name; *c; ++c) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  return upper;
}

BPFProbe::~BPFProbe() = default;

Result<void> BPFProbe::Init(bpf_program* program, bpf_object* module) {
  if (!program) return ErrProgramNotLoaded(Name);
  Program = program;
  Module = module;
  return Ok();
}

Result<void> BPFProbe::Attach() {
  if (!Program || bpf_program__fd(Program) < 0) return ErrProgramNotLoaded(Name);
  auto type = bpf_program__type(Program);
  if (type != BPF_PROG_TYPE_KPROBE && type != BPF_PROG_TYPE_TRACEPOINT && type != BPF_PROG_TYPE_RAW_TRACEPOINT) {
    Fatal("Wrong program type for probe {}: expected kprobe or tracepoint, got {}", Name, ProgramTypeName(Program));
  }
  Attached = false;
  if (Links.count(Name)) return Ok();
  bpf_link* link = bpf_program__attach(Program);
  if (!link) return ErrnoError("attach " + Name, errno);
  Attached = true;
  return AddLink(Name, link);
}

Result<void> BPFProbe::AddLink(const std::string& name, bpf_link* link) {
  if (Links.count(name)) return ErrProbeAlreadyAttached(name);
  Links[name] = BPFLink{name, link};
  return Ok();
}

Result<void> BPFProbe::DetachLink(const std::string& name) {
  auto it = Links.find(name);
  if (it == Links.end() || !it->second.Link) return ErrProbeNotAttached(name);
  if (int err = bpf_link__destroy(it->second.Link); err) return ErrnoError("detach " + name, -err);
  Links.erase(it);
  return Ok();
}

Result<void> BPFProbe::Detach() {
  std::vector<std::string> errors;
  for (auto it = Links.begin(); it != Links.end();) {
    if (!it->second.Link) {
      errors.push_back(ErrProbeNotAttached(it->first).message());
      ++it;
      continue;
    }
    if (int err = bpf_link__destroy(it->second.Link); err) {
      errors.push_back(ErrnoError("detach " + it->first, -err).message());
      ++it;
      continue;
    }
    Info("BPF program {} detached", it->first);
    it = Links.erase(it);
  }
  Attached = false;
  if (errors.empty()) return Ok();
  std::string text;
  for (const auto& e : errors) text += (text.empty() ? "" : "; ") + e;
  return Error(text);
}

std::vector<BPFProbeStatus> BPFProbe::GetStatus() const {
  std::vector<BPFProbeStatus> out;
  std::string type = ProgramTypeName(Program);
  bool loaded = false;
  for (const auto& [name, link] : Links) {
    out.push_back({name, type, link.Link != nullptr});
    loaded |= link.Link != nullptr;
  }
  if (!loaded && Attached) {
    out.push_back({Name, type, true});
    loaded = true;
  }
  if (!loaded) {
    if (Fallback) return Fallback->GetStatus();
    out.push_back({Name, type, false});
  }
  return out;
}

std::vector<std::shared_ptr<BpfProbeType>> BPFProbe::GetProbes(const KernelTarget&) const {
  return {std::const_pointer_cast<BPFProbe>(shared_from_this())};
}

Result<void> BpfTailCallProbe::Init(bpf_program* program, bpf_object* module) {
  if (!program) return ErrProgramNotLoaded(Name);
  Program = program;
  Module = module;
  Debug("Loading tail call probe {}, index {}, map {}", Name, Index, MapName);
  bpf_map* map = bpf_object__find_map_by_name(module, MapName.c_str());
  if (!map) return Error("map " + MapName + " not found");
  int fd = bpf_program__fd(program);
  Debug("Updating {} with prog {} {} --> {}", MapName, Name, Index, fd);
  if (bpf_map__update_elem(map, &Index, sizeof(Index), &fd, sizeof(fd), BPF_ANY) != 0)
    return ErrnoError("update " + MapName, errno);
  return Ok();
}

Result<void> BpfTailCallProbe::Attach() {
  Attached = true;
  Debug("Tail call probe {} loaded", Name);
  return Ok();
}

Result<void> BpfTailCallProbe::Detach() {
  Attached = false;
  Info("Tail call probe {} unloaded", Name);
  return Ok();
}

}  // namespace travik::bpf
