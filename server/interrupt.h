// interrupt.h — turns SIGINT and SIGTERM into calls of a handler on the thread "ctrl-c",
// one call per signal, in order.
#pragma once

#include <functional>
#include <memory>

#include "core/error/result.h"

namespace zoral::server {

class InterruptWatcher {
 public:
  // Blocks SIGINT and SIGTERM for the calling thread and every thread it starts afterwards,
  // so that they reach only the watcher. Call before the first thread starts.
  static void block_signals();

  static Result<std::unique_ptr<InterruptWatcher>> start(std::function<void()> handler);
  // Returns once no handler call is in progress; signals that arrived together are handled
  // together, so a second interrupt in the same batch is seen before the caller goes on.
  void wait_idle();
  // Waits for a handler run in progress, then stops the thread: the process never ends
  // normally while an interrupt is being handled.
  ~InterruptWatcher();

 private:
  struct State;
  explicit InterruptWatcher(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace zoral::server
