// worker.h — the thread that runs batches: takes them off the input queue, locks the host's
// context, processes, hands the results to the shared state; obeys the state byte the
// supervisor writes (pause, resume, stop).
#pragma once

#include <pthread.h>

#include <atomic>
#include <memory>

#include "server/engine/shared_state.h"
#include "server/engine/worker_state.h"

namespace zoral::server {

using StateCell = std::shared_ptr<std::atomic<WorkerState>>;

class WorkerHandle {
 public:
  WorkerHandle(StateCell state, pthread_t thread, std::shared_ptr<std::atomic<bool>> ended, size_t number)
      : state_(std::move(state)), thread_(thread), ended_(std::move(ended)), number_(number) {}
  WorkerHandle(WorkerHandle&& o) noexcept;
  WorkerHandle& operator=(WorkerHandle&&) = delete;
  ~WorkerHandle();  // detaches a thread not joined

  const StateCell& state() const { return state_; }
  // Whether the thread has left its body (after a stop, a panic, or anything else).
  bool ended() const { return ended_->load(); }
  size_t number() const { return number_; }
  void join();

 private:
  StateCell state_;
  pthread_t thread_{};
  bool joinable_ = true;
  std::shared_ptr<std::atomic<bool>> ended_;
  size_t number_;
};

struct Worker {
  SharedState shared;
  StateCell state;
  size_t number = 0;

  // Starts "Worker {number}" with an 8 MiB stack; the error when the thread cannot be made.
  static Result<std::unique_ptr<WorkerHandle>> start(Worker worker);
};

}  // namespace zoral::server
