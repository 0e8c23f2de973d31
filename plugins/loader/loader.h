// loader.h — fills a host context with fresh instances of all built-in plugins.
#pragma once

#include "core/plugin/plugin_host.h"

namespace zoral::plugins {

// Creates the built-in Linux plugins that the disabled-plugins setting leaves on into the
// host's (empty) plugin tables. Every call makes new instances in their initial state.
void load_plugins_in_host_context(PluginHost& host);

}  // namespace zoral::plugins
