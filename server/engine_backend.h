// engine_backend.h — what the server's start, serving and stop need of the engine: the
// supervisor and its input queue, the shared state's restore and dumps, the rule-package
// reloads and synchronisation, the metrics and gRPC tasks, and the text-command listener.
// `make_scheduler_engine` is the real one.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/cancellation.h"
#include "server/server_state.h"
#include "server/settings.h"

namespace zoral::server {

enum class EngineState : uint8_t { Running, Paused, Stopped, Panicked };

// Values of a listener's state cell: the server writes kListenerStop; the listener ends with
// kListenerEnded (or kListenerFailed).
inline constexpr uint8_t kListenerStop = 7;
inline constexpr uint8_t kListenerEnded = 8;
inline constexpr uint8_t kListenerFailed = 9;

class EngineBackend {
 public:
  virtual ~EngineBackend() = default;

  // Start-up, in the server's order.
  virtual void restore_persistent_state() {}
  virtual void reload_dynsigma(bool from_s3) { (void)from_s3; }
  virtual void reload_mark_filters(bool from_s3) { (void)from_s3; }
  virtual void start_engine(std::string_view thread_name) = 0;
  // Starts the periodic package synchronisation of one kind; returns a waiter for its end.
  virtual std::function<void()> start_dynsigma_sync(const CancellationToken& token) {
    (void)token;
    return [] {};
  }
  virtual std::function<void()> start_mark_filters_sync(const CancellationToken& token) {
    (void)token;
    return [] {};
  }
  // The metrics endpoint, then the gRPC service; both end when the token is cancelled.
  virtual void start_services(const CancellationToken& token) { (void)token; }

  // Serves one text-socket connection until it ends or its cell reads kListenerStop;
  // runs on the connection's own thread and owns `fd`.
  virtual void serve_text_connection(int fd, std::shared_ptr<std::atomic<uint8_t>> cell) = 0;

  // Stop.
  virtual EngineState engine_state() const = 0;
  virtual size_t queued_batches() const = 0;
  virtual void stop_engine() = 0;
  virtual void join_engine() = 0;
  virtual void dump_contexts() {}
  virtual void dump_persistent_state() {}
};

// Builds the backend once logging is up; the server's state is shared with it.
using EngineFactory = std::function<std::unique_ptr<EngineBackend>(const std::shared_ptr<ServerState>&)>;

// The engine: supervisor, worker and shared state; its text listener takes events lines.
std::unique_ptr<EngineBackend> make_scheduler_engine(const std::shared_ptr<ServerState>& state);

}  // namespace zoral::server
