// idle_engine.h — a stand-in engine for tests of the server's front alone: a supervisor thread
// that idles until stopped, an always-empty queue, and a text listener that answers every line
// with a "not implemented" command error.
#pragma once

#include <memory>

#include "server/engine_backend.h"

namespace zoral::server {

std::unique_ptr<EngineBackend> make_idle_engine(const std::shared_ptr<ServerState>& state);

}  // namespace zoral::server
