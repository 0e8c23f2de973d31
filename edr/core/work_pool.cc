#include "edr/core/work_pool.h"

#include "edr/core/log.h"
#include "edr/core/uuid.h"

namespace travik {

WorkPool::WorkPool(std::string name) : name_(std::move(name)), wpid_(NewUuid()) {
  panic_handler_.OnPanic = [](const PanicError& err) {
    log::Err("Worker panicked with message: {}\nStacktrace:\n{}", err.Message, err.StackTrace);
  };
}

WorkPool::~WorkPool() {
  bool stopped;
  {
    std::lock_guard lk(stop_mu_);
    stopped = stop_started_;
  }
  if (!stopped) Stop();
  std::vector<Thread> threads;
  {
    std::lock_guard lk(threads_mu_);
    threads.swap(threads_);
  }
  threads.clear();  // joins
}

Result<std::shared_ptr<Task>> WorkPool::MakeTask(std::shared_ptr<Worker> worker) {
  if (!worker) return Error("Unable to create task for empty worker");
  auto task = std::make_shared<Task>(this, std::move(worker), NewUuid());
  task->SetDebugMode(DebugEnabled());
  return task;
}

void WorkPool::Launch(const std::shared_ptr<Task>& task, void (Task::*body)()) {
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lk(threads_mu_);
  // Join threads of tasks that have ended, so one-shot tasks do not pile up.
  std::erase_if(threads_, [](const Thread& t) { return t.finished->load(); });
  threads_.push_back(Thread{std::jthread([task, body, finished] {
                              ((*task).*body)();
                              finished->store(true);
                            }),
                            finished});
}

Result<std::shared_ptr<Task>> WorkPool::StartWorker(std::shared_ptr<Worker> worker) {
  auto task = MakeTask(std::move(worker));
  if (!task) return task.error();
  log::Debug("Creating task {}, wp: {} ({})", (*task)->Id(), wpid_, (*task)->Name());
  Register(*task);
  Launch(*task, &Task::RunOneShot);
  return task;
}

Result<std::shared_ptr<Task>> WorkPool::StartScheduledWorkerFlags(std::shared_ptr<Worker> worker,
                                                                  ScheduleDuration period, uint32_t flags) {
  auto made = MakeTask(std::move(worker));
  if (!made) return made.error();
  std::shared_ptr<Task> task = *made;
  if (period <= ScheduleDuration::zero()) period = kNoPeriod;
  task->scheduled_ = true;
  task->SetPeriod(period);
  task->recover_ = (flags & kWorkerRecover) != 0;
  log::Debug("Creating scheduled task {} ({}), period: {}", task->Id(), task->Name(),
             period == kNoPeriod ? std::string("none") : DurationText(period));
  Register(task);
  Launch(task, &Task::RunScheduled);
  return task;
}

void WorkPool::RescheduleWorker(Task& task, ScheduleDuration period) {
  if (period <= ScheduleDuration::zero()) period = kNoPeriod;
  log::Debug("Rescheduling {} interval to {}", task.Name(), ScheduleDurationText(period));
  task.SetPeriod(period);
}

void WorkPool::Register(const std::shared_ptr<Task>& task) {
  const bool debug = DebugEnabled();
  if (debug) log::Debug("Registering {}", task->Name());
  size_t total;
  {
    std::unique_lock lk(tasks_mu_);
    tasks_[task->Id()] = task;
    total = tasks_.size();
  }
  if (debug) log::Debug("Task {} added, total: {}", task->Name(), total);
}

void WorkPool::Unregister(const Task& task) {
  const bool debug = DebugEnabled();
  if (debug) log::Debug("Removing task {} from table", task.Name());
  std::string left;
  {
    std::unique_lock lk(tasks_mu_);
    tasks_.erase(task.Id());
    if (debug) {
      if (tasks_.empty()) {
        left = "no one left";
      } else {
        left = "left: ";
        for (const auto& [id, t] : tasks_) left += fmt::format(" {} ({})", id, t->Name());
      }
    }
  }
  if (debug) log::Debug("Task {} removed, {}", task.Name(), left);
}

void WorkPool::Stop() {
  {
    std::lock_guard lk(stop_mu_);
    if (stop_started_) return;
    stop_started_ = true;
  }
  const bool debug = DebugEnabled();
  if (debug) log::Debug("Stopping workpool {}", name_);
  std::vector<std::jthread> terminators;
  {
    std::unique_lock lk(tasks_mu_);
    for (const auto& [id, task] : tasks_) {
      task->state_.exchange(static_cast<int32_t>(WorkerState::kTerminated));
      terminators.emplace_back([this, task, debug] {
        if (debug) log::Debug("{}: terminating {} ({})", name_, task->Name(), task->Id());
        task->Terminate();
        if (debug) log::Debug("{}: terminate signal sent to {} ({})", name_, task->Name(), task->Id());
      });
    }
    if (debug) log::Debug("{}: terminating global bus", name_);
    global_bus_.OfferTerminate();
    global_bus_.Close();
    if (debug) log::Debug("{}: terminate signal sent to the global bus", name_);
  }
  terminators.clear();  // joins
  if (debug) log::Debug("Stopped workpool {}", name_);
  std::lock_guard lk(stop_mu_);
  finished_ = true;
  stop_cv_.notify_all();
}

void WorkPool::Wait() {
  std::unique_lock lk(stop_mu_);
  stop_cv_.wait(lk, [&] { return finished_; });
}

bool WorkPool::WaitFor(std::chrono::nanoseconds timeout) {
  std::unique_lock lk(stop_mu_);
  return stop_cv_.wait_for(lk, timeout, [&] { return finished_; });
}

void WorkPool::PrintTasks() {
  std::unique_lock lk(tasks_mu_);
  for (const auto& [id, task] : tasks_) log::Info("{}: {}", task->Name(), WorkerStateText(task->state_.load()));
}

void WorkPool::SetPanicHandler(PanicHandler handler) {
  std::lock_guard lk(handler_mu_);
  panic_handler_ = std::move(handler);
}

void WorkPool::HandlePanic(const PanicError& err) {
  PanicHandler handler;
  {
    std::lock_guard lk(handler_mu_);
    handler = panic_handler_;
  }
  handler.HandlePanic(err);
}

size_t WorkPool::TaskCount() const {
  std::shared_lock lk(tasks_mu_);
  return tasks_.size();
}

std::vector<std::shared_ptr<Task>> WorkPool::Tasks() const {
  std::shared_lock lk(tasks_mu_);
  std::vector<std::shared_ptr<Task>> out;
  for (const auto& [id, t] : tasks_) out.push_back(t);
  return out;
}

}  // namespace travik
