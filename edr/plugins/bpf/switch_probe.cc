#include "edr/plugins/bpf/switch_probe.h"

#include <algorithm>
#include <charconv>

#include "edr/core/log.h"

namespace travik::bpf {
using namespace ::travik::log;
namespace {

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t end = s.find(sep, start);
    out.push_back(s.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

}  // namespace

Result<std::vector<SingleCondition>> ParseCondition(const std::string& text) {
  std::string compact;
  for (char c : text)
    if (c != ' ') compact += c;
  std::vector<SingleCondition> out;
  for (const std::string& clause : Split(compact, ',')) {
    SingleCondition c;
    c.condStr = clause;
    if (clause == "kprobe" || clause == "!kprobe") {
      c.op = clause;
      out.push_back(c);
      continue;
    }
    size_t i = 0;
    while (i < clause.size() && !(clause[i] >= '0' && clause[i] <= '9')) ++i;
    c.op = clause.substr(0, i);
    auto parts = Split(clause.substr(i), '.');
    if (parts.size() < 3) return Error("wrong condition " + clause);
    uint64_t* fields[] = {&c.major, &c.minor, &c.patch};
    for (int k = 0; k < 3; ++k) {
      const std::string& p = parts[k];
      auto [ptr, ec] = std::from_chars(p.data(), p.data() + p.size(), *fields[k]);
      if (ec != std::errc() || ptr != p.data() + p.size() || p.empty())
        return Error("strconv.Atoi: parsing \"" + p + "\": invalid syntax");
    }
    c.kernelVer = c.major * 65536 + c.minor * 256 + c.patch;
    out.push_back(c);
  }
  return out;
}

Result<SwitchCondition> NewSwitchCondition(const std::string& text) {
  auto clauses = ParseCondition(text);
  if (!clauses) return clauses.error();
  SwitchCondition sc;
  sc.conditionStr = text;
  std::vector<std::function<bool(const KernelTarget&)>> tests;
  for (const auto& c : *clauses) {
    uint64_t v = c.kernelVer;
    if (c.op == "kprobe" || c.op == "!kprobe") {
      bool want = c.op == "kprobe";
      sc.kprobe = want ? 1 : -1;
      tests.push_back([want](const KernelTarget& t) { return t.kprobe == want; });
    } else if (c.op == "<") {
      tests.push_back([v](const KernelTarget& t) { return t.kver < v; });
      if (v <= sc.upperBound) sc.upperBound = v, sc.upperStrict = true;
    } else if (c.op == ">") {
      tests.push_back([v](const KernelTarget& t) { return t.kver > v; });
      if (v >= sc.lowerBound) sc.lowerBound = v, sc.lowerStrict = true;
    } else if (c.op == "<=") {
      tests.push_back([v](const KernelTarget& t) { return t.kver <= v; });
      if (v < sc.upperBound) sc.upperBound = v, sc.upperStrict = false;
    } else if (c.op == ">=") {
      tests.push_back([v](const KernelTarget& t) { return t.kver >= v; });
      if (v > sc.lowerBound) sc.lowerBound = v, sc.lowerStrict = false;
    } else if (c.op == "==") {
      tests.push_back([v](const KernelTarget& t) { return t.kver == v; });
      sc.lowerBound = sc.upperBound = v;
      sc.lowerStrict = sc.upperStrict = false;
    } else {
      return Error("Unrecognized op: " + c.op);
    }
  }
  sc.check = [tests](const KernelTarget& t) {
    return std::all_of(tests.begin(), tests.end(), [&](const auto& f) { return f(t); });
  };
  return sc;
}

Result<void> ValidateSwitchProbe(std::vector<SwitchCondition>& conditions) {
  std::stable_sort(conditions.begin(), conditions.end(), [](const SwitchCondition& a, const SwitchCondition& b) {
    if (a.lowerBound != b.lowerBound) return a.lowerBound < b.lowerBound;
    return !a.lowerStrict && b.lowerStrict;
  });
  // Conditions that require opposite capabilities never hold together; the
  // version ranges are compared within each capability.
  for (int side : {1, -1}) {
    const SwitchCondition* prev = nullptr;
    for (const auto& c : conditions) {
      if (c.kprobe == -side) continue;
      if (prev) {
        bool overlap = c.lowerBound < prev->upperBound ||
                       (c.lowerBound == prev->upperBound && !prev->upperStrict && !c.lowerStrict);
        if (overlap)
          return Error("overlapping conditions found between: '" + prev->conditionStr + "' and '" + c.conditionStr + "'");
      }
      prev = &c;
    }
  }
  return Ok();
}

namespace {

std::vector<SwitchCondition> BuildConditions(const SwitchProbe& sp) {
  std::vector<SwitchCondition> conditions;
  for (const auto& [text, probes] : sp.Switch) {
    auto c = NewSwitchCondition(text);
    if (!c) Fatal("Switch probe parsing error: {}", c.error().message());
    c->probes = probes;
    conditions.push_back(std::move(*c));
  }
  if (auto v = ValidateSwitchProbe(conditions); !v) Fatal("Switch probe validation error: {}", v.error().message());
  return conditions;
}

}  // namespace

std::vector<std::shared_ptr<BpfProbeType>> SwitchProbe::GetProbes(const KernelTarget& target) const {
  for (const auto& c : BuildConditions(*this)) {
    if (c.check(target)) return c.probes;
  }
  return {};
}

std::vector<std::shared_ptr<BpfProbeType>> SwitchProbe::GetAllProbes() const {
  std::vector<std::shared_ptr<BpfProbeType>> out;
  for (const auto& [text, probes] : Switch) {
    for (auto p : probes) {
      for (; p; p = p->GetFallback()) out.push_back(p);
    }
  }
  return out;
}

}  // namespace travik::bpf
