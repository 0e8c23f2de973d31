// exec_stats.h — per-plugin run times of one batch: what each helper and signature cost per
// event (thread CPU time), and the monitor's adapter times.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zoral::plugins {

using Nanos = unsigned __int128;

// Count, total and extremes of the runs of one adapter.
struct DurationStats {
  std::uint64_t count = 0;
  Nanos total = 0;
  Nanos min = 0;
  Nanos max = 0;
};
using AdapterTimes = std::map<std::string, DurationStats>;

// One event's pass over one table: entries appended in pairs, (plugin, time) and (kind, time).
struct PluginExecResult {
  std::vector<std::pair<std::string, Nanos>> by_plugin;
  std::vector<std::pair<std::string_view, Nanos>> by_kind;

  void append(std::string_view plugin, std::string_view kind, Nanos elapsed) {
    by_plugin.emplace_back(std::string(plugin), elapsed);
    by_kind.emplace_back(kind, elapsed);
  }
  bool empty() const { return by_plugin.empty(); }
};

struct ExecutionTimeStats {
  AdapterTimes adapters;
  std::vector<PluginExecResult> helpers;
  std::vector<std::pair<std::string, PluginExecResult>> signatures;  // with the event id

  void set_adapter_times(const AdapterTimes& times) {
    for (const auto& [name, stats] : times) adapters[name] = stats;  // a later entry replaces
  }
  void extend_helpers(PluginExecResult r) {
    if (!r.empty()) helpers.push_back(std::move(r));
  }
  void extend_signatures(std::string_view event_id, PluginExecResult r) {
    if (!r.empty()) signatures.emplace_back(std::string(event_id), std::move(r));
  }
};

}  // namespace zoral::plugins
