#include "edr/core/work_pool.h"

#include <execinfo.h>

#include <cinttypes>
#include <exception>

#include "edr/core/log.h"
#include "edr/core/uuid.h"

namespace travik {

const Error& FatalWorkerError() {
  static const Error err("fatal worker error");
  return err;
}

const Error& WorkerInterruptedError() {
  static const Error err("worker was interrupted");
  return err;
}

OptionalWorkResult NewFatalErrorWorkResult(const MaybeError& err) {
  if (!err) return std::nullopt;
  // The cause is printed first; only the fatal marker stays matchable.
  return WorkResult{{}, Error::WithCause(err->message() + ": " + FatalWorkerError().message(), FatalWorkerError())};
}

// ---- MessageBus ----

bool MessageBus::OfferTerminate() {
  std::lock_guard lk(mu_);
  stop_.request_stop();
  if (closed_ || terminate_pending_) return false;
  terminate_pending_ = true;
  cv_.notify_all();
  return true;
}

bool MessageBus::TakeTerminate() {
  std::lock_guard lk(mu_);
  if (!terminate_pending_) return false;
  terminate_pending_ = false;
  return true;
}

bool MessageBus::WaitTerminate(std::chrono::nanoseconds timeout) {
  std::unique_lock lk(mu_);
  if (!cv_.wait_for(lk, timeout, [&] { return terminate_pending_ || closed_; })) return false;
  if (!terminate_pending_) return false;
  terminate_pending_ = false;
  return true;
}

bool MessageBus::SendWakeUp(std::optional<std::chrono::nanoseconds> timeout) {
  std::unique_lock lk(mu_);
  if (closed_) return false;
  auto taken = std::make_shared<bool>(false);
  wake_senders_.push_back(taken);
  cv_.notify_all();
  auto done = [&] { return *taken || closed_; };
  if (timeout) {
    cv_.wait_for(lk, *timeout, done);
  } else {
    cv_.wait(lk, done);
  }
  if (!*taken) {
    // Withdraw: a rendezvous that nobody took did not happen.
    for (auto it = wake_senders_.begin(); it != wake_senders_.end(); ++it) {
      if (*it == taken) {
        wake_senders_.erase(it);
        break;
      }
    }
  }
  return *taken;
}

bool MessageBus::TakeWakeUpLocked() {
  if (wake_senders_.empty()) return false;
  *wake_senders_.front() = true;
  wake_senders_.pop_front();
  cv_.notify_all();
  return true;
}

bool MessageBus::TakeWakeUp() {
  std::lock_guard lk(mu_);
  return TakeWakeUpLocked();
}

void MessageBus::Close() {
  std::lock_guard lk(mu_);
  closed_ = true;
  stop_.request_stop();
  wake_senders_.clear();
  cv_.notify_all();
}

bool MessageBus::Closed() const {
  std::lock_guard lk(mu_);
  return closed_;
}

// ---- DeferredError ----

void DeferredError::Post(MaybeError err) {
  std::unique_lock lk(mu_);
  cv_.wait(lk, [&] { return !slot_.has_value(); });
  slot_ = std::move(err);
  cv_.notify_all();
}

void DeferredError::ImmediateError(MaybeError err) {
  std::lock_guard lk(mu_);
  immediate_ = std::move(err);
}

MaybeError DeferredError::WaitError() {
  std::unique_lock lk(mu_);
  cv_.wait(lk, [&] { return slot_.has_value(); });
  immediate_ = std::move(*slot_);
  slot_.reset();
  cv_.notify_all();
  return immediate_;
}

std::optional<MaybeError> DeferredError::WaitErrorFor(std::chrono::nanoseconds timeout) {
  std::unique_lock lk(mu_);
  if (!cv_.wait_for(lk, timeout, [&] { return slot_.has_value(); })) return std::nullopt;
  immediate_ = std::move(*slot_);
  slot_.reset();
  cv_.notify_all();
  return immediate_;
}

MaybeError DeferredError::GetError() const {
  std::lock_guard lk(mu_);
  return immediate_;
}

// ---- texts ----

std::string WorkerStateText(int32_t state) {
  switch (state) {
    case 0: return "inactive";
    case 1: return "active";
    case 2: return "terminated";
    default: return "unknown";
  }
}

namespace {

// The fraction of v below `prec` digits, without trailing zeros, with its dot.
std::string FracText(uint64_t& v, int prec) {
  std::string digits;
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    int digit = static_cast<int>(v % 10);
    print = print || digit != 0;
    if (print) digits.insert(digits.begin(), static_cast<char>('0' + digit));
    v /= 10;
  }
  if (print) digits.insert(digits.begin(), '.');
  return digits;
}

}  // namespace

std::string DurationText(std::chrono::nanoseconds d) {
  int64_t n = d.count();
  if (n == 0) return "0s";
  const bool neg = n < 0;
  uint64_t u = neg ? uint64_t(0) - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  std::string out;
  if (u < 1000000000ULL) {
    std::string unit;
    int prec = 0;
    if (u < 1000ULL) {
      return (neg ? "-" : "") + std::to_string(u) + "ns";
    } else if (u < 1000000ULL) {
      prec = 3;
      unit = "\xc2\xb5s";
    } else {
      prec = 6;
      unit = "ms";
    }
    std::string frac = FracText(u, prec);
    out = std::to_string(u) + frac + unit;
  } else {
    std::string frac = FracText(u, 9);
    uint64_t secs = u % 60;
    u /= 60;
    out = std::to_string(secs) + frac + "s";
    if (u > 0) {
      uint64_t mins = u % 60;
      u /= 60;
      out = std::to_string(mins) + "m" + out;
      if (u > 0) out = std::to_string(u) + "h" + out;
    }
  }
  return neg ? "-" + out : out;
}

std::string ScheduleDurationText(ScheduleDuration d) {
  if (d == kNoPeriod) return "Manual";
  return DurationText(d);
}

std::string CaptureStackTrace() {
  void* frames[64];
  int n = ::backtrace(frames, 64);
  std::string text;
  char** symbols = ::backtrace_symbols(frames, n);
  for (int i = 0; i < n; ++i) {
    if (symbols) {
      text += symbols[i];
    } else {
      text += fmt::format("{}", frames[i]);
    }
    text += '\n';
  }
  std::free(symbols);
  return text;
}

Error WrapPanic(std::string message) {
  std::string stack = CaptureStackTrace();
  return Error::WithDetail(stack, PanicError{std::move(message), stack});
}

// ---- Task ----

Task::Task(WorkPool* pool, std::shared_ptr<Worker> worker, std::string id)
    : pool_(pool), worker_(std::move(worker)), id_(std::move(id)) {}

std::string Task::Name() const { return worker_ ? worker_->Name() : id_; }

ScheduleDuration Task::Duration() const {
  std::lock_guard lk(bus_.mu_);
  return period_;
}

bool Task::WakeUp(std::optional<std::chrono::nanoseconds> timeout) {
  if (DebugEnabled()) log::Debug("Waking up {} ({})", id_, Name());
  return bus_.SendWakeUp(timeout);
}

void Task::Terminate() {
  if (bus_.OfferTerminate() && DebugEnabled()) {
    log::Debug("Sent terminate message for task {} ({})", id_, Name());
  }
  worker_->OnTerminate();
}

std::optional<OptionalWorkResult> Task::WaitResult(std::chrono::nanoseconds timeout) {
  std::unique_lock lk(result_mu_);
  if (!result_cv_.wait_for(lk, timeout, [&] { return result_.has_value(); })) return std::nullopt;
  auto out = std::move(result_);
  result_.reset();
  return out;
}

void Task::SetPeriod(ScheduleDuration period) {
  std::lock_guard lk(bus_.mu_);
  period_ = period;
  if (period != kNoPeriod) next_tick_ = std::chrono::steady_clock::now() + period;
  bus_.cv_.notify_all();
}

MaybeError Task::RunOnce() {
  const bool debug = pool_->DebugEnabled();
  int32_t expected = static_cast<int32_t>(WorkerState::kInactive);
  if (!state_.compare_exchange_strong(expected, static_cast<int32_t>(WorkerState::kActive))) {
    if (debug) log::Debug("Omit {} ({}) work: worker state: {}", id_, Name(), WorkerStateText(expected));
    return std::nullopt;
  }
  try {
    if (debug) log::Info("Started {} ({})", id_, Name());
    OptionalWorkResult result = worker_->DoWork(bus_);
    expected = static_cast<int32_t>(WorkerState::kActive);
    state_.compare_exchange_strong(expected, static_cast<int32_t>(WorkerState::kInactive));
    bool kept = false;
    {
      std::lock_guard lk(result_mu_);
      if (!result_) {
        result_ = result;
        kept = true;
        result_cv_.notify_all();
      }
    }
    if (debug) log::Debug("Result of {} ({}) {}", id_, Name(), kept ? "received" : "ignored");
    if (result && result->HasError()) {
      log::Warn("Scheduled task {} ran with error: {}", Name(), result->Error->message());
      return result->Error;
    }
    return std::nullopt;
  } catch (...) {
    std::string what = "unknown exception";
    try {
      throw;
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    Error panic = WrapPanic(fmt::format("Task {} panicked with message: {}", id_, what));
    if (recover_) {
      expected = static_cast<int32_t>(WorkerState::kActive);
      state_.compare_exchange_strong(expected, static_cast<int32_t>(WorkerState::kInactive));
    } else {
      state_.exchange(static_cast<int32_t>(WorkerState::kTerminated));
    }
    pool_->HandlePanic(*panic.As<PanicError>());
    return panic;
  }
}

void Task::RunOneShot() {
  MaybeError outcome = RunOnce();
  if (outcome) {
    done_->SendError(*outcome);
    log::Err("Task {} ({}) finished with error: {}, wp: {}", id_, Name(), outcome->message(), pool_->Id());
  } else {
    done_->SendDone();
    log::Debug("Task {} ({}) finished, wp: {}", id_, Name(), pool_->Id());
  }
  pool_->Unregister(*this);
  bus_.Close();
}

void Task::RunScheduled() {
  const bool debug = pool_->DebugEnabled();
  std::unique_lock lk(bus_.mu_);
  for (;;) {
    auto tick_due = [&] { return period_ != kNoPeriod && std::chrono::steady_clock::now() >= next_tick_; };
    auto pending = [&] { return bus_.terminate_pending_ || !bus_.wake_senders_.empty() || tick_due(); };
    while (!pending()) {
      if (period_ == kNoPeriod) {
        bus_.cv_.wait(lk);
      } else {
        bus_.cv_.wait_until(lk, next_tick_);
      }
    }
    if (bus_.terminate_pending_) {
      bus_.terminate_pending_ = false;
      lk.unlock();
      if (debug) log::Debug("Scheduled worker '{}' received Terminate", Name());
      state_.exchange(static_cast<int32_t>(WorkerState::kTerminated));
      {
        std::lock_guard relock(bus_.mu_);
        period_ = kNoPeriod;
      }
      if (debug) log::Debug("Ticker '{}' stopped", Name());
      pool_->Unregister(*this);
      bus_.Close();
      return;
    }
    if (!bus_.TakeWakeUpLocked()) {
      // A tick: the ticker holds one pending tick, later missed ones are lost.
      const auto now = std::chrono::steady_clock::now();
      while (next_tick_ <= now) next_tick_ += period_;
    }
    lk.unlock();
    if (debug) log::Debug("Running scheduled task {}", Name());
    if (debug) log::Debug("Waiting for task {} error...", Name());
    MaybeError outcome = RunOnce();
    if (!outcome) {
      if (debug) log::Debug("Scheduled task {} ran normally", Name());
    } else if (outcome->Is(FatalWorkerError())) {
      log::Err("Scheduled worker {} returned a fatal error: {}", Name(), outcome->message());
      log::Debug("Stopping worker {} ({}), bus: {}", id_, Name(), static_cast<const void*>(&bus_));
      done_->SendError(*outcome);
      pool_->Unregister(*this);
      bus_.Close();
      return;
    }
    lk.lock();
  }
}

// ---- WorkPool ----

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
