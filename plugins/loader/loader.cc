#include "plugins/loader/loader.h"

#include <source_location>
#include <utility>

#include <fmt/format.h>

#include "core/logging/log.h"
#include "core/settings/plugins_settings.h"
#include "plugins/loader/load_table.h"

namespace zoral::plugins {
namespace {

using logging::Level;

struct Texts {
  std::string_view disabled;
  std::string_view loaded;
};

// The monitor, helpers, scorings and reporting speak of plugins, the signatures of signatures.
Texts texts_for(PluginKind kind) {
  if (kind == PluginKind::Signature) {
    return {"The signature {} is disabled by ZORAL config. Will not be loaded.", "The signature {} loaded."};
  }
  return {"The plugin {} is disabled by ZORAL config. Will not be loaded.", "The plugin {} loaded."};
}

// A plugin filed under the same name replaces the earlier one (a context loaded twice gets
// fresh instances); the tables themselves keep the first, so the old one goes first.
template <class Table, class P>
void file(Table& table, std::unique_ptr<P> plugin) {
  table.remove(plugin->name());
  table.add(std::move(plugin));
}

// Creates the entry's plugin and files it; false when the factory gave nothing.
bool create_into(PluginHost& host, const LoadEntry& entry) {
  return std::visit(
      [&](const auto& make) {
        auto plugin = make ? make() : nullptr;
        if (!plugin) return false;
        using P = typename decltype(plugin)::element_type;
        if constexpr (std::is_same_v<P, Monitor>) file(host.monitors(), std::move(plugin));
        else if constexpr (std::is_same_v<P, Helper>) file(host.helpers(), std::move(plugin));
        else if constexpr (std::is_same_v<P, Signature>) file(host.signatures(), std::move(plugin));
        else if constexpr (std::is_same_v<P, Scoring>) file(host.scoring(), std::move(plugin));
        else file(host.reporting(), std::move(plugin));
        return true;
      },
      entry.make);
}

LoadHooks with_defaults(const LoadHooks& given) {
  LoadHooks hooks = given;
  if (!hooks.is_disabled) hooks.is_disabled = [](std::string_view path) { return settings::is_plugin_disabled(path); };
  if (!hooks.log_enabled) hooks.log_enabled = [](Level level) { return log::enabled(level); };
  if (!hooks.log) {
    hooks.log = [](Level level, std::string text) {
      log::event(level, std::move(text), {}, std::source_location::current(), kLoaderLogTarget);
    };
  }
  return hooks;
}

}  // namespace

void load_plugins(PluginHost& host, std::span<const LoadEntry> table, const LoadHooks& given) {
  const LoadHooks hooks = with_defaults(given);
  for (const LoadEntry& entry : table) {
    const Texts texts = texts_for(entry.kind());
    if (hooks.is_disabled(entry.type_path)) {
      if (hooks.log_enabled(Level::Info)) hooks.log(Level::Info, fmt::format(fmt::runtime(texts.disabled), entry.type_path));
      continue;
    }
    if (!create_into(host, entry)) {
      // Only a wiring defect of the table gets here; the context goes on without the plugin.
      if (hooks.log_enabled(Level::Error)) {
        hooks.log(Level::Error, fmt::format("The plugin {} could not be created.", entry.type_path));
      }
      continue;
    }
    if (hooks.log_enabled(Level::Debug)) hooks.log(Level::Debug, fmt::format(fmt::runtime(texts.loaded), entry.type_path));
  }
}

void load_plugins_in_host_context(PluginHost& host) { load_plugins(host, builtin_load_table()); }

}  // namespace zoral::plugins
