// probe.h — the user-space handle of one program of an embedded object:
// attaches and detaches it, names a fallback, reports its status; and the
// probe configurations sensors list per event type.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "edr/core/error.h"

struct bpf_link;
struct bpf_object;
struct bpf_program;

namespace travik::bpf {

struct BPFProbeStatus {
  std::string Name;
  std::string Type;
  bool Loaded = false;
  bool Critical = false;
};

// One live attachment.
struct BPFLink {
  std::string Name;
  bpf_link* Link = nullptr;
};

Error ErrProbeAlreadyAttached(const std::string& name);
Error ErrProgramNotLoaded(const std::string& name);
Error ErrProbeNotDetached(const std::string& name);
Error ErrProbeNotAttached(const std::string& name);

// The program type's constant name ("BPF_PROG_TYPE_KPROBE").
std::string ProgramTypeName(const bpf_program* program);

class BpfProbeType {
 public:
  virtual ~BpfProbeType() = default;
  virtual Result<void> Attach() = 0;
  virtual Result<void> Detach() = 0;
  virtual std::shared_ptr<BpfProbeType> GetFallback() const = 0;
  virtual std::map<std::string, BPFLink>& GetLinks() = 0;
  virtual const std::string& GetName() const = 0;
  virtual bpf_program* GetProgram() const = 0;
  virtual std::vector<BPFProbeStatus> GetStatus() const = 0;
  virtual Result<void> Init(bpf_program* program, bpf_object* module) = 0;
  virtual bool IsAttached() const = 0;
};

// What switch conditions test: the kernel version code and its capabilities.
struct KernelTarget {
  uint64_t kver = 0;
  bool kprobe = false;
};

class BpfProbeConfig {
 public:
  virtual ~BpfProbeConfig() = default;
  virtual std::vector<std::shared_ptr<BpfProbeType>> GetProbes(const KernelTarget& target) const = 0;
  // Every program this configuration could use (switch branches, fallbacks).
  virtual std::vector<std::shared_ptr<BpfProbeType>> GetAllProbes() const { return GetProbes(KernelTarget()); }
};


class BPFProbe : public BpfProbeType, public BpfProbeConfig, public std::enable_shared_from_this<BPFProbe> {
 public:
  explicit BPFProbe(std::string name, bool critical = true) : Name(std::move(name)), Critical(critical) {}
  ~BPFProbe() override;

  Result<void> Attach() override;
  Result<void> Detach() override;
  std::shared_ptr<BpfProbeType> GetFallback() const override { return Fallback; }
  std::map<std::string, BPFLink>& GetLinks() override { return Links; }
  const std::string& GetName() const override { return Name; }
  bpf_program* GetProgram() const override { return Program; }
  std::vector<BPFProbeStatus> GetStatus() const override;
  Result<void> Init(bpf_program* program, bpf_object* module) override;
  bool IsAttached() const override { return Attached; }
  bool IsCritical() const { return Critical; }

  Result<void> AddLink(const std::string& name, bpf_link* link);
  Result<void> DetachLink(const std::string& name);
  std::vector<std::shared_ptr<BpfProbeType>> GetProbes(const KernelTarget&) const override;
  std::shared_ptr<BPFProbe> WithFallback(std::shared_ptr<BpfProbeType> fallback) {
    Fallback = std::move(fallback);
    return shared_from_this();
  }

  std::string Name;
  bpf_program* Program = nullptr;
  std::shared_ptr<BpfProbeType> Fallback;
  bool Critical = true;
  bool Attached = false;
  std::map<std::string, BPFLink> Links;
  bpf_object* Module = nullptr;
};

// A program stored in a program-array slot for tail calls instead of being
// attached to a hook.
class BpfTailCallProbe : public BPFProbe {
 public:
  BpfTailCallProbe(std::string name, uint32_t index, std::string map_name, bool critical = true)
      : BPFProbe(std::move(name), critical), Index(index), MapName(std::move(map_name)) {}
  Result<void> Init(bpf_program* program, bpf_object* module) override;
  Result<void> Attach() override;
  Result<void> Detach() override;

  uint32_t Index;
  std::string MapName;
};

inline std::shared_ptr<BPFProbe> Probe(std::string name, bool critical = true) {
  return std::make_shared<BPFProbe>(std::move(name), critical);
}
inline std::shared_ptr<BpfTailCallProbe> TailCall(std::string name, uint32_t index, std::string map) {
  return std::make_shared<BpfTailCallProbe>(std::move(name), index, std::move(map));
}

}  // namespace travik::bpf
