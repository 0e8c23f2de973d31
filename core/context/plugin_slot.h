// plugin_slot.h — what the host context needs of one plugin object it owns: its stored state,
// its upkeep, its memory size, its settings and its state schema. The plugin framework's
// plugins are held through this interface until that framework provides its own tables.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/error/result.h"
#include "core/records/time.h"
#include "core/serde/codec.h"

namespace zoral::context {

class PluginSlot {
 public:
  virtual ~PluginSlot() = default;
  // The plugin's stored state in its JSON form.
  virtual void write_state(std::string& out) const { out += "{}"; }
  virtual void update(types::SystemTime) {}
  // Own size plus owned heap memory.
  virtual std::size_t memory_size() const = 0;
  virtual Result<void> set_settings(const serde::Value& settings) = 0;
  // The schema of the stored state, when the plugin keeps one between batches.
  virtual std::optional<serde::Value> state_schema(serde::SchemaGenerator&) const { return std::nullopt; }
  // MITRE ATT&CK technique ids (signatures only).
  virtual std::vector<std::string> mitre() const { return {}; }
};

// The plugin section of the settings: per table name ("helpers", "monitors", "signatures",
// "scoring", "reporting"), plugin name to the value handed to that plugin.
using PluginsSettingsView = std::map<std::string, std::map<std::string, serde::Value>>;

}  // namespace zoral::context
