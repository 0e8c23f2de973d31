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
#include "core/error/result.h"
#include "core/events/events.h"
#include "core/plugin/plugin.h"
#include "core/records/time.h"
#include "core/serde/collections.h"

namespace zoral::context {

// The plugin section of the settings: per table name ("helpers", "monitors", "signatures",
// "scoring", "reporting"), plugin name to the value handed to that plugin.
using PluginsSettingsView = std::map<std::string, std::map<std::string, serde::Value>>;

// Stored plugin states as read from a context file: per table name, plugin name to its value.
using StoredPluginStates = std::map<std::string, std::map<std::string, serde::Value>>;

// The five plugin tables of one host, each in byte-wise name order.
struct PluginsContext {
  std::vector<std::string> disabled_signatures;  // never filled; stored only when not empty
  plugins::Plugins<plugins::Helper> helpers;
  plugins::Plugins<plugins::Monitor> monitors;
  plugins::SignatureTable signatures;
  plugins::Plugins<plugins::Scoring> scoring;
  plugins::Plugins<plugins::Reporting> reporting;

  // Every plugin's `update`, tables in the order helpers, monitors, signatures, scoring, reporting.
  void update(types::SystemTime now);
  // Hands each plugin its entry of the map of its table; refusals are logged as warnings.
  void set_settings(const PluginsSettingsView& settings);
  // Hands each plugin the state stored under its name in its own table; a null state is
  // skipped, a refusal logged, and names that match no plugin are dropped.
  void load_states(StoredPluginStates stored);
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
  // Made, moved and destroyed by functions compiled once, in host_context.cc: inline, each
  // unit holding one would compile them for the whole tree below it. Plugins are owned: no copies.
  HostContext();
  HostContext(HostContext&& o);
  HostContext& operator=(HostContext&& o);
  ~HostContext();
  static HostContext default_for_platform(HostPlatformType platform);
  // Reads a stored context: `inner` and `schema_version` kept; the plugin states are kept per
  // table (plugin name to stored value) in `stored_plugins` until the loaded plugins take them.
  static Result<HostContext> from_json(std::string_view text);

  InnerHostContextEnum inner;
  PluginsContext plugins;
  std::string schema_version;
  std::optional<types::SystemTime> created_at;
  std::optional<types::SystemTime> processed_at;
  HostContextSizes sizes;
  // The plugin states of a context read back, per table name, until the loaded plugins take them.
  StoredPluginStates stored_plugins;

  GenericHostContext& generic() { return inner.current(); }
  const GenericHostContext& generic() const { return inner.current(); }
  HostPlatformType platform() const { return generic().platform(); }

  // Platform part first, then every plugin, then `created_at` when it is still unset.
  void update(types::SystemTime now);
  // After the loader has filled the tables of a context read back: hands the stored states
  // to the plugins of the same names and forgets them.
  void restore_plugin_states();
  void on_before_dump();
  std::vector<std::pair<std::string, std::vector<std::string>>> mitre_support() const;
  serde::Value root_json_schema() const;
  std::string to_json() const;
};

}  // namespace zoral::context
