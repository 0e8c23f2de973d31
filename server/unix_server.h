// unix_server.h — the engine's serving front and the owner of its start and stop: logging and
// panic logging, the engine and its state, the text-command socket and its listeners, and the
// graceful stop on the first interrupt (SIGINT or SIGTERM; the second ends the process with 130).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "server/cancellation.h"
#include "server/engine_backend.h"
#include "server/server_state.h"
#include "server/settings.h"

namespace zoral::server {

class UnixServer {
 public:
  // Blocks SIGINT and SIGTERM for the threads it starts (they reach `run`'s watcher only),
  // sets the sandbox mode, logging and the chained panic hook, dumps the settings at debug level,
  // applies the plugin settings and builds the engine. Its failures end the process (status 101).
  static UnixServer create(Settings settings, uint8_t verbosity, std::optional<std::string> state_file,
                           const EngineFactory& factory = make_scheduler_engine);

  // Restores, starts the engine and its tasks, serves the text socket until an interrupt (or an
  // accept error), then drains the queue, stops the engine and writes contexts and state.
  void run() &&;

  const std::shared_ptr<ServerState>& shared_state() const { return state_; }
  EngineBackend& engine() { return *engine_; }
  const std::shared_ptr<std::atomic<bool>>& shutdown_requested() const { return shutdown_requested_; }
  const CancellationToken& cancellation_token() const { return cancellation_token_; }

 private:
  UnixServer() = default;

  std::shared_ptr<EngineBackend> engine_;
  std::shared_ptr<ServerState> state_;
  std::shared_ptr<std::atomic<bool>> shutdown_requested_;
  CancellationToken cancellation_token_;
};

}  // namespace zoral::server
