// engine_context.h — the factory of the engine's real host contexts for the scheduler: every
// context it makes or reads back is filled with plugins by the loader it is given, and runs its
// batches through them.
#pragma once

#include <functional>
#include <memory>

#include "server/engine/host_context.h"

namespace zoral::plugins {
class PluginHost;
}  // namespace zoral::plugins

namespace zoral::server {

// Fills the plugin tables of a fresh host context; an empty one leaves them empty.
using PluginLoader = std::function<void(plugins::PluginHost&)>;

std::shared_ptr<const HostContextFactory> make_engine_context_factory(PluginLoader loader);

}  // namespace zoral::server
