// exec_stats.h — how long plugins take on events (thread CPU time per run): per signature,
// helper and adapter, per event kind, the slowest events of each signature, and whole batches.
// A batch fills its own statistics event by event; the engine folds each batch's into its
// engine-wide ones until a heartbeat reports and empties them.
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

using AdapterTimes = std::map<std::string, AverageTimeNs>;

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

// One event's pass over one plugin table: (plugin, time) and (event kind, time), in run order.
struct PluginExecResult {
  std::vector<std::pair<std::string, Nanos>> by_plugin;
  std::vector<std::pair<std::string_view, Nanos>> by_kind;  // kind names are static texts

  void append(std::string_view plugin, std::string_view kind, Nanos elapsed) {
    by_plugin.emplace_back(std::string(plugin), elapsed);
    by_kind.emplace_back(kind, elapsed);
  }
};

struct ExecutionTimeStats {
  using Table = std::unordered_map<std::string, AverageTimeNs>;
  Table signatures, helpers, adapters, events_wrt_signatures, events_wrt_helpers;
  std::unordered_map<std::string, SlowestEvents> slowest_events_by_signature;
  AverageTimeNs batch;

  // The monitor's adapter times; a later entry for a name replaces an earlier one.
  void set_adapter_times(const AdapterTimes& times) {
    for (const auto& [name, stats] : times) adapters[name] = stats;
  }
  // One event's signature runs, under the event's label.
  void extend_signatures(std::string_view label, PluginExecResult r) {
    for (const auto& [name, v] : r.by_plugin) {
      slowest_events_by_signature[name].record(v, label);
      fold(signatures, name, v);
    }
    for (const auto& [kind, v] : r.by_kind) fold(events_wrt_signatures, kind, v);
  }
  // One event's helper runs; helpers keep no slowest events.
  void extend_helpers(PluginExecResult r) {
    for (const auto& [name, v] : r.by_plugin) fold(helpers, name, v);
    for (const auto& [kind, v] : r.by_kind) fold(events_wrt_helpers, kind, v);
  }
  // Another interval's statistics (a processed batch's): entries of the same name merged, new
  // names added, slowest events recorded again; its batch statistic is not taken over.
  void merge(const ExecutionTimeStats& o) {
    for (auto [into, from] : {std::pair{&signatures, &o.signatures}, std::pair{&helpers, &o.helpers},
                              std::pair{&adapters, &o.adapters},
                              std::pair{&events_wrt_signatures, &o.events_wrt_signatures},
                              std::pair{&events_wrt_helpers, &o.events_wrt_helpers}}) {
      for (const auto& [name, a] : *from) {
        if (a.count == 0) continue;  // an empty statistic changes nothing
        auto it = into->find(name);
        if (it == into->end()) into->emplace(name, a);
        else it->second.merge(a);
      }
    }
    for (const auto& [name, slowest] : o.slowest_events_by_signature) {
      SlowestEvents& mine = slowest_events_by_signature[name];
      for (const auto& [v, label] : slowest.events) mine.record(v, label);
    }
  }
  // Empties everything, keeping the memory the maps have reserved.
  void reset() {
    signatures.clear();
    helpers.clear();
    adapters.clear();
    events_wrt_signatures.clear();
    events_wrt_helpers.clear();
    slowest_events_by_signature.clear();
    batch = AverageTimeNs{};
  }

 private:
  static void fold(Table& t, std::string_view name, Nanos v) {
    auto it = t.find(std::string(name));
    if (it == t.end()) t.emplace(std::string(name), AverageTimeNs::of(v));
    else it->second.add_value(v);
  }
};

}  // namespace zoral::plugins
