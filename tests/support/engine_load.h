// engine_load.h — a backlog for the engine: many events of one busy process of one host,
// queued through the engine's gRPC service in one client stream, each a batch of its own as
// the agent's events are.
#pragma once

#include <string>

namespace test_support {

// True when the engine took all `count` events.
bool QueueEngineBacklog(const std::string& pb_socket, const std::string& machine_id, int count);

}  // namespace test_support
