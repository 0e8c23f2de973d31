#include "edr/core/task.h"

#include <exception>

#include "edr/core/log.h"
#include "edr/core/work_panic.h"
#include "edr/core/work_pool.h"

namespace travik {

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

}  // namespace travik
