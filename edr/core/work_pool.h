// work_pool.h — tasks that drive workers once or on a schedule, with wake-ups,
// terminate messages and containment of exceptions escaping a run.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "edr/core/debuggable.h"
#include "edr/core/deferred_error.h"
#include "edr/core/error.h"
#include "edr/core/message_bus.h"
#include "edr/core/task.h"
#include "edr/core/work_panic.h"
#include "edr/core/work_result.h"
#include "edr/core/work_texts.h"
#include "edr/core/worker.h"

namespace travik {

enum WorkerFlags : uint32_t { kWorkerNoFlags = 0, kWorkerRecover = 1 };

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
