// task.h — one worker driven by a work pool, once or on a schedule.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "edr/core/debuggable.h"
#include "edr/core/deferred_error.h"
#include "edr/core/message_bus.h"
#include "edr/core/work_texts.h"
#include "edr/core/worker.h"

namespace travik {

class WorkPool;

class Task : public Debuggable, public std::enable_shared_from_this<Task> {
 public:
  Task(WorkPool* pool, std::shared_ptr<Worker> worker, std::string id);

  const std::string& Id() const { return id_; }
  std::string Name() const;
  Worker& GetWorker() const { return *worker_; }
  WorkerState State() const { return static_cast<WorkerState>(state_.load()); }
  ScheduleDuration Duration() const;
  MessageBus& Bus() { return bus_; }
  const std::shared_ptr<DeferredError>& Done() const { return done_; }

  // Wakes the task and waits until its loop takes the wake-up. Returns false
  // at once for a task that has ended, or after `timeout`.
  bool WakeUp(std::optional<std::chrono::nanoseconds> timeout = std::nullopt);
  void Terminate();
  // Waits for the result of a run; each run offers its result to one slot.
  std::optional<OptionalWorkResult> WaitResult(std::chrono::nanoseconds timeout);

 private:
  friend class WorkPool;
  MaybeError RunOnce();
  void RunOneShot();
  void RunScheduled();
  void SetPeriod(ScheduleDuration period);

  WorkPool* pool_;
  std::shared_ptr<Worker> worker_;
  std::string id_;
  std::atomic<int32_t> state_{0};
  bool recover_ = false;
  MessageBus bus_;
  std::shared_ptr<DeferredError> done_ = std::make_shared<DeferredError>();

  // The schedule, guarded by bus_.mu_.
  bool scheduled_ = false;
  ScheduleDuration period_ = kNoPeriod;
  std::chrono::steady_clock::time_point next_tick_;

  std::mutex result_mu_;
  std::condition_variable result_cv_;
  std::optional<OptionalWorkResult> result_;
};

}  // namespace travik
