// switch_probe.h — a probe configuration that picks a list of probes by a
// condition on the running kernel: version clauses ("< 4.17.0, >= 4.12.0")
// and the capability tokens "kprobe" / "!kprobe".
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "edr/core/error.h"
#include "edr/plugins/bpf/probe.h"

namespace travik::bpf {

struct SingleCondition {
  uint64_t major = 0, minor = 0, patch = 0;
  uint64_t kernelVer = 0;
  std::string op;  // "<", ">", "<=", ">=", "==", or "kprobe" / "!kprobe"
  std::string condStr;
};

Result<std::vector<SingleCondition>> ParseCondition(const std::string& text);

struct SwitchCondition {
  std::string conditionStr;
  uint64_t lowerBound = 0;
  uint64_t upperBound = UINT64_MAX;
  bool lowerStrict = false;
  bool upperStrict = false;
  // 0: any kernel; 1: needs kprobes; -1: needs their absence.
  int kprobe = 0;
  std::function<bool(const KernelTarget&)> check;
  std::vector<std::shared_ptr<BpfProbeType>> probes;
};

Result<SwitchCondition> NewSwitchCondition(const std::string& text);
// Sorts the conditions and refuses two that can hold for one kernel.
Result<void> ValidateSwitchProbe(std::vector<SwitchCondition>& conditions);

class SwitchProbe : public BpfProbeConfig {
 public:
  SwitchProbe(std::map<std::string, std::vector<std::shared_ptr<BpfProbeType>>> sw, bool critical = true)
      : Switch(std::move(sw)), Critical(critical) {}
  std::vector<std::shared_ptr<BpfProbeType>> GetProbes(const KernelTarget& target) const override;
  std::vector<std::shared_ptr<BpfProbeType>> GetAllProbes() const override;
  bool IsCritical() const { return Critical; }

  std::map<std::string, std::vector<std::shared_ptr<BpfProbeType>>> Switch;
  bool Critical;
};

}  // namespace travik::bpf
