// work_pool.h — tasks that drive workers once or on a schedule, with wake-ups,
// terminate messages and containment of exceptions escaping a run.
#pragma once

#include <any>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "edr/core/debuggable.h"
#include "edr/core/error.h"

namespace travik {

// The outcome of one run; none means success.
struct WorkResult {
  std::any Data;
  MaybeError Error;
  bool HasError() const { return Error.has_value(); }
};
using OptionalWorkResult = std::optional<WorkResult>;

// A run whose error matches this ends its scheduled task.
const Error& FatalWorkerError();
// Returned by a worker that gave up waiting because it was told to stop.
const Error& WorkerInterruptedError();
// None for no error; otherwise "<err>: fatal worker error", matching FatalWorkerError.
OptionalWorkResult NewFatalErrorWorkResult(const MaybeError& err);

// The signals a worker gets on each run: a one-slot terminate queue and a
// wake-up rendezvous.
class MessageBus {
 public:
  // Queues a terminate message; false when one was already pending (dropped).
  bool OfferTerminate();
  bool TakeTerminate();
  // Waits up to `timeout` for a terminate message and takes it.
  bool WaitTerminate(std::chrono::nanoseconds timeout);
  // Requested with the first terminate message; lets a worker cut waits short.
  std::stop_token StopToken() const { return stop_.get_token(); }

  // Waits until a receiver takes the wake-up; returns false at once when the
  // bus is closed (its task has ended) or when `timeout` passes first.
  bool SendWakeUp(std::optional<std::chrono::nanoseconds> timeout = std::nullopt);
  // Receiver side: takes a waiting wake-up, if any.
  bool TakeWakeUp();

  // Closes both signals: nobody listens any more.
  void Close();
  bool Closed() const;

 private:
  friend class Task;
  bool TakeWakeUpLocked();

  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool terminate_pending_ = false;
  bool closed_ = false;
  std::deque<std::shared_ptr<bool>> wake_senders_;
  std::stop_source stop_;
};

class Worker {
 public:
  virtual ~Worker() = default;
  virtual OptionalWorkResult DoWork(MessageBus& bus) = 0;
  virtual std::string Name() const = 0;
  // Called on the terminating thread, possibly while DoWork runs.
  virtual void OnTerminate() = 0;
};

// An error known at once or later.
class DeferredError {
 public:
  void SendDone() { Post(std::nullopt); }
  void SendError(Error err) { Post(std::move(err)); }
  void ImmediateError(MaybeError err);
  // Waits for the posted error, keeps it as the immediate one and returns it.
  MaybeError WaitError();
  // The same, giving up after `timeout` (nullopt when nothing was posted).
  std::optional<MaybeError> WaitErrorFor(std::chrono::nanoseconds timeout);
  MaybeError GetError() const;

 private:
  void Post(MaybeError err);
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::optional<MaybeError> slot_;
  MaybeError immediate_;
};

enum class WorkerState : int32_t { kInactive = 0, kActive = 1, kTerminated = 2 };
std::string WorkerStateText(int32_t state);

using ScheduleDuration = std::chrono::nanoseconds;
// No period: the task runs only when woken.
inline constexpr ScheduleDuration kNoPeriod = ScheduleDuration::max();
// "Manual" for kNoPeriod, otherwise the compact form ("1h2m3s", "1.5s", "100ms").
std::string ScheduleDurationText(ScheduleDuration d);
std::string DurationText(std::chrono::nanoseconds d);

enum WorkerFlags : uint32_t { kWorkerNoFlags = 0, kWorkerRecover = 1 };

struct PanicError {
  std::string Message;
  std::string StackTrace;
};
// A PanicError for the formatted message with the current stack; the error's
// text is the stack trace.
Error WrapPanic(std::string message);
std::string CaptureStackTrace();

struct PanicHandler {
  std::function<void(const PanicError&)> OnPanic;
  void HandlePanic(const PanicError& err) const {
    if (OnPanic) OnPanic(err);
  }
};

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

class WorkPool : public Debuggable {
 public:
  explicit WorkPool(std::string name);
  ~WorkPool();  // stops the pool if needed and joins every task thread
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  Result<std::shared_ptr<Task>> StartWorker(std::shared_ptr<Worker> worker);
  Result<std::shared_ptr<Task>> StartScheduledWorker(std::shared_ptr<Worker> worker, ScheduleDuration period) {
    return StartScheduledWorkerFlags(std::move(worker), period, kWorkerNoFlags);
  }
  Result<std::shared_ptr<Task>> StartScheduledWorkerFlags(std::shared_ptr<Worker> worker, ScheduleDuration period,
                                                          uint32_t flags);
  void RescheduleWorker(Task& task, ScheduleDuration period);

  void Stop();
  void Wait();
  bool WaitFor(std::chrono::nanoseconds timeout);
  void PrintTasks();

  void SetPanicHandler(PanicHandler handler);
  void HandlePanic(const PanicError& err);

  const std::string& Name() const { return name_; }
  const std::string& Id() const { return wpid_; }
  MessageBus& GlobalBus() { return global_bus_; }
  size_t TaskCount() const;
  std::vector<std::shared_ptr<Task>> Tasks() const;

 private:
  friend class Task;
  Result<std::shared_ptr<Task>> MakeTask(std::shared_ptr<Worker> worker);
  void Register(const std::shared_ptr<Task>& task);
  void Unregister(const Task& task);
  void Launch(const std::shared_ptr<Task>& task, void (Task::*body)());

  std::string name_;
  std::string wpid_;
  mutable std::mutex handler_mu_;
  PanicHandler panic_handler_;
  mutable std::shared_mutex tasks_mu_;
  std::map<std::string, std::shared_ptr<Task>> tasks_;
  MessageBus global_bus_;

  struct Thread {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  std::mutex threads_mu_;
  std::vector<Thread> threads_;

  std::mutex stop_mu_;
  std::condition_variable stop_cv_;
  bool stop_started_ = false;
  bool finished_ = false;
};

}  // namespace travik
