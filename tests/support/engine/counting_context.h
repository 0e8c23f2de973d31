// counting_context.h — a stand-in host context for tests of the scheduler: it counts the batches
// and events it was given, so what a host's context holds can be followed through files and
// restarts.
#pragma once

#include <memory>

#include "server/engine/host_context.h"

namespace zoral::server {

std::shared_ptr<const HostContextFactory> make_counting_context_factory();

}  // namespace zoral::server
