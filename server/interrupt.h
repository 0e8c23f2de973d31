// interrupt.h — turns SIGINT and SIGTERM into calls of a handler on the thread "ctrl-c",
// one call per signal, in order, and decides what a request to stop means while a graceful
// stop is already under way.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/error/result.h"

namespace zoral::server {

struct Interrupt {
  int signal = 0;
  pid_t sender = 0;  // the sending process as the kernel reports it; 0 when unknown
};

class InterruptWatcher {
 public:
  // Blocks SIGINT and SIGTERM for the calling thread and every thread it starts afterwards,
  // so that they reach only the watcher. Call before the first thread starts.
  static void block_signals();

  static Result<std::unique_ptr<InterruptWatcher>> start(std::function<void(const Interrupt&)> handler);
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

// The requests to stop one server receives. The first starts the graceful stop. A repeat
// forces the exit only when someone asks again on purpose: requests close behind the first
// (a terminal's Ctrl-C beside the agent's SIGTERM, the parent-death signal that the kernel
// sends once per exiting thread of the agent) and every request from the agent that started
// the server (it ends the server itself with SIGKILL when its grace runs out) leave the
// graceful stop, and the state it writes, to finish.
class ShutdownRequests {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Action { Start, AlreadyStopping, ForceExit };

  // `parent`: the process that started the server, or 0 for none to trust (started by init).
  ShutdownRequests(pid_t parent, std::chrono::milliseconds window) : parent_(parent), window_(window) {}

  Action on_request(const Interrupt& interrupt, Clock::time_point now);

 private:
  pid_t parent_;
  std::chrono::milliseconds window_;
  std::optional<Clock::time_point> first_;
};

// How close behind the first a repeated request counts as the same one.
inline constexpr std::chrono::milliseconds kRepeatWindow{2000};

// The process's parent when it is one to trust as the server's owner, else 0.
pid_t owning_parent();

}  // namespace zoral::server
