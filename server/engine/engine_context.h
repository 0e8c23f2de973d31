// engine_context.h — the factory of the engine's real host contexts for the scheduler.
#pragma once

#include <memory>

#include "server/engine/host_context.h"

namespace zoral::server {

std::shared_ptr<const HostContextFactory> make_engine_context_factory();

}  // namespace zoral::server
