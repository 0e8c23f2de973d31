// load_table.h — the table of built-in plugins that every host context receives, and the walk
// that creates them into a context's five plugin tables, skipping the plugins the engine
// settings switch off.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/logging/event.h"
#include "core/plugin/plugin.h"
#include "core/plugin/plugin_host.h"

namespace zoral::plugins {

// In the order of the factory alternatives below.
enum class PluginKind { Monitor, Helper, Signature, Scoring, Reporting };

// Makes one plugin in its initial state; the alternative decides the table it goes into.
using PluginFactory = std::variant<std::function<std::unique_ptr<Monitor>()>,
                                   std::function<std::unique_ptr<Helper>()>,
                                   std::function<std::unique_ptr<Signature>()>,
                                   std::function<std::unique_ptr<Scoring>()>,
                                   std::function<std::unique_ptr<Reporting>()>>;

struct LoadEntry {
  // Module path and type name ("ld_preload::LdPreload"; a bare type name for a helper): the
  // label that the disabled list and the log lines use. The table key is the plugin's own name.
  std::string type_path;
  // What the plugin answers to `name`; kept beside the factory so the table can be checked
  // without creating anything.
  std::string_view registration_name;
  PluginFactory make;

  PluginKind kind() const { return static_cast<PluginKind>(make.index()); }
};

// What the walk asks and tells outside itself; the defaults are the engine's own.
struct LoadHooks {
  // Whether the settings switch the plugin of this type path off.
  std::function<bool(std::string_view type_path)> is_disabled;
  // Whether lines of the level are wanted at all (nothing is formatted otherwise), and the line.
  std::function<bool(logging::Level)> log_enabled;
  std::function<void(logging::Level, std::string text)> log;
};

inline constexpr std::string_view kLoaderLogTarget = "zoral_linux_plugins_loader";

// Creates every entry that is not disabled, in table order, into the host's tables. The
// tables are expected empty; a plugin whose name is filed already replaces the old one.
void load_plugins(PluginHost& host, std::span<const LoadEntry> table, const LoadHooks& hooks = {});

// The 357 built-in Linux plugins in creation order: the monitor, eight helpers, 326 generated
// and 19 hand-written signatures, two scorings, the reporting plugin. Built once.
std::span<const LoadEntry> builtin_load_table();

}  // namespace zoral::plugins
