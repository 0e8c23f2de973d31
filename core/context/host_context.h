// host_context.h — everything the engine keeps about one monitored host between two batches:
// the plugin tables and the versioned platform part (process table, groups, connections,
// marks, delayed events, requests, domains, file verdicts, host information), with the
// context's upkeep, its size report, its JSON Schema and its stored form (the ".ctx" file).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context/inner.h"
#include "core/context/plugin_slot.h"
#include "core/error/result.h"
#include "core/events/events.h"
#include "core/records/time.h"
#include "core/serde/collections.h"

namespace zoral::context {

// One per-host plugin table: plugin name (byte order) to the owned plugin.
using PluginTable = std::map<std::string, std::unique_ptr<PluginSlot>>;

struct PluginsContext {
  std::vector<std::string> disabled_signatures;  // never filled; stored only when not empty
  PluginTable helpers, monitors, signatures, scoring, reporting;

  // Every plugin's `update`, tables in the order helpers, monitors, signatures, scoring, reporting.
  void update(types::SystemTime now);
  // Hands each plugin its entry of the map of its table; refusals are logged as warnings.
  void set_settings(const PluginsSettingsView& settings);
};

// The memory report written with the context: figures in bytes, keyed by member name.
struct HostContextSizes {
  std::unordered_map<std::string, std::uint64_t> inner;
  std::unordered_map<std::string, std::uint64_t> plugins;
  std::unordered_map<std::string, std::unordered_map<std::string, std::uint64_t>> plugins_inner;

  static HostContextSizes new_(const class HostContext& context);
};

class HostContext {
 public:
  static HostContext default_for_platform(HostPlatformType platform);
  // Reads a stored context: `inner` and `schema_version` kept; `plugins` handed out per table
  // (plugin name to stored value) through `stored_plugins` for the loader to restore.
  static Result<HostContext> from_json(std::string_view text);

  InnerHostContextEnum inner;
  PluginsContext plugins;
  std::string schema_version;
  std::optional<types::SystemTime> created_at;
  std::optional<types::SystemTime> processed_at;
  HostContextSizes sizes;
  // The plugin states of a context read back, per table name, until the loader takes them.
  std::map<std::string, std::map<std::string, serde::Value>> stored_plugins;

  GenericHostContext& generic() { return inner.current(); }
  const GenericHostContext& generic() const { return inner.current(); }
  HostPlatformType platform() const { return generic().platform(); }

  // Platform part first, then every plugin, then `created_at` when it is still unset.
  void update(types::SystemTime now);
  // Runs the platform part's helpers ("groups_lin", "net_connections_lin", "processes_lin" for
  // Linux) over one event, in name order.
  void run_helpers(const types::events::Event& event);
  void on_before_dump();
  std::vector<std::pair<std::string, std::vector<std::string>>> mitre_support() const;
  serde::Value root_json_schema() const;
  std::string to_json() const;
};

}  // namespace zoral::context
