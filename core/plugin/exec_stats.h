// exec_stats.h — per-plugin run times of one batch: what each helper and signature cost per
// event (thread CPU time), and the monitor's adapter times; and the engine-wide summary the
// batches fold into until a heartbeat reports and empties it.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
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

// One running statistic of durations.
struct AverageTimeNs {
  Nanos total = 0;
  Nanos max = 0;
  Nanos min = std::numeric_limits<Nanos>::max();  // so the first value becomes the minimum
  std::uint64_t count = 0;

  static AverageTimeNs of(Nanos v) { return {v, v, v, 1}; }
  void add_value(Nanos v) {
    ++count;
    total += v;
    if (v > max) max = v;
    if (v < min) min = v;
  }
  void merge(const AverageTimeNs& o) {
    count += o.count;
    total += o.total;
    if (o.max > max) max = o.max;
    if (o.min < min) min = o.min;
  }
  Nanos avg_ns() const { return count == 0 ? 0 : total / count; }
};

// The slowest runs of one signature: at most five, one label per distinct duration.
struct SlowestEvents {
  static constexpr std::size_t kKept = 5;
  std::map<Nanos, std::string> events;
  Nanos min = std::numeric_limits<Nanos>::max();

  void record(Nanos v, std::string_view label) {
    if (events.size() == kKept && min >= v) return;
    events[v] = std::string(label);
    if (events.size() > kKept) events.erase(events.begin());
    min = events.begin()->first;
  }
};

// The engine-wide statistics: every batch's timings folded in by name.
struct ExecutionTimeSummary {
  using Table = std::unordered_map<std::string, AverageTimeNs>;
  Table signatures, helpers, adapters, events_wrt_signatures, events_wrt_helpers;
  std::unordered_map<std::string, SlowestEvents> slowest_events_by_signature;
  AverageTimeNs batch;

  static void fold(Table& t, std::string_view name, Nanos v) {
    auto it = t.find(std::string(name));
    if (it == t.end()) t.emplace(std::string(name), AverageTimeNs::of(v));
    else it->second.add_value(v);
  }
  void extend_signatures(std::string_view label, const PluginExecResult& r) {
    for (const auto& [name, v] : r.by_plugin) {
      slowest_events_by_signature[name].record(v, label);
      fold(signatures, name, v);
    }
    for (const auto& [kind, v] : r.by_kind) fold(events_wrt_signatures, kind, v);
  }
  void extend_helpers(const PluginExecResult& r) {
    for (const auto& [name, v] : r.by_plugin) fold(helpers, name, v);
    for (const auto& [kind, v] : r.by_kind) fold(events_wrt_helpers, kind, v);
  }
  // One processed batch: its plugin timings, its adapters, and the whole batch's duration.
  void merge_batch(const ExecutionTimeStats& b, Nanos batch_duration) {
    for (const auto& [name, d] : b.adapters) {
      if (d.count == 0) continue;  // an empty statistic changes nothing
      AverageTimeNs a{d.total, d.max, d.min, d.count};
      auto it = adapters.find(name);
      if (it == adapters.end()) adapters.emplace(name, a);
      else it->second.merge(a);
    }
    for (const auto& r : b.helpers) extend_helpers(r);
    for (const auto& [label, r] : b.signatures) extend_signatures(label, r);
    batch.add_value(batch_duration);
  }
  // Empties everything, keeping what the maps have reserved.
  void reset() {
    signatures.clear();
    helpers.clear();
    adapters.clear();
    events_wrt_signatures.clear();
    events_wrt_helpers.clear();
    slowest_events_by_signature.clear();
    batch = AverageTimeNs{};
  }
};

}  // namespace zoral::plugins
