// monitor.h — the Linux monitor: the first plugin a Linux host's batch meets. It accepts only
// batches of a Linux host context with the monitor name "lin_proto", and turns the one agent
// event such a batch carries into one engine event of kind Proto; its adapters may add more.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/plugin/plugin.h"

namespace zoral::plugins::lin {

// An extension of the monitor: sees the engine event made from each agent event and may add
// engine events of its own.
class Adapter : public Plugin {
 public:
  virtual Result<std::vector<Event>> adapt_event(const Event& event) = 0;
};

class Monitor final : public plugins::Monitor {
 public:
  static constexpr std::string_view kName = "lin,proto";
  static constexpr std::string_view kBatchMonitor = "lin_proto";
  // Served in the table's own order.
  using AdapterTable = std::unordered_map<std::string, std::unique_ptr<Adapter>>;

  Monitor() = default;

  // Adds an adapter under its name, replacing one of the same name. The engine itself
  // registers none.
  void add_adapter(std::unique_ptr<Adapter> adapter);
  const AdapterTable& adapters() const { return adapters_; }

  std::string_view name() const override { return kName; }
  std::string_view type_name() const override { return "Monitor"; }
  std::size_t object_size() const override { return sizeof(*this); }
  std::size_t heap_size() const override;
  std::string debug() const override;
  // {"adapters":{name: adapter's stored state, ...}}
  serde::Value serialize_erased() const override;
  void update(SystemTime now) override;
  // Hands each adapter its entry of "adapters"; never fails.
  Result<void> load_state(serde::Value value) override;
  // The monitor takes no settings: the default refusal ("settings for lin,proto were not set").
  std::optional<serde::Value> state_schema() const override;

  // An error means the batch is not this monitor's (wrong platform, monitor name or form); the
  // flags are not used.
  Result<ParsedBatch> parse_events(PluginHost& host, const Batch& batch, bool flag, bool measure,
                                   const PluginsLiveConfig& live) override;

 private:
  AdapterTable adapters_;
};

std::unique_ptr<plugins::Monitor> make_monitor();

}  // namespace zoral::plugins::lin
