// builtin_plugins.h — the agent's compiled-in plugins by type name, and the
// stand-in for a plugin this build does not carry yet.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "edr/plugin/plugin.h"

namespace travik::plugin {

// One object per type name for the whole process; loading a type again binds
// a new wrapper to the same object.
using BuiltinPlugins = std::map<std::string, std::shared_ptr<ISimplePlugin>>;

// A plugin that reports itself unavailable: its Initialize fails with
// "plugin <name> is not available in this build", so the manager logs it and
// leaves it out. It has every interface, so any kind of file loads it.
std::shared_ptr<ISimplePlugin> NewUnavailablePlugin(std::string name);

}  // namespace travik::plugin
