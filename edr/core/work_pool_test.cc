#include "edr/core/work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "edr/core/log_capture_for_test.h"

namespace travik {
namespace {

using namespace std::chrono_literals;

// Waits (bounded) for a condition another thread makes true.
bool Eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return pred();
}

class FnWorker : public Worker {
 public:
  using Fn = std::function<OptionalWorkResult(MessageBus&)>;
  explicit FnWorker(Fn fn = nullptr, std::string name = "Test Worker") : fn_(std::move(fn)), name_(std::move(name)) {}
  OptionalWorkResult DoWork(MessageBus& bus) override {
    ++runs;
    return fn_ ? fn_(bus) : std::nullopt;
  }
  std::string Name() const override { return name_; }
  void OnTerminate() override { ++terminates; }

  std::atomic<int> runs{0};
  std::atomic<int> terminates{0};

 private:
  Fn fn_;
  std::string name_;
};

TEST(WorkPool, ScheduledTaskWaitsForItsPeriodOrAWakeUp) {
  WorkPool pool("test_pool");
  auto worker = std::make_shared<FnWorker>();
  auto task = pool.StartScheduledWorker(worker, 30s);
  ASSERT_TRUE(task.ok());
  EXPECT_EQ(worker->runs.load(), 0);
  EXPECT_TRUE((*task)->WakeUp());
  EXPECT_TRUE(Eventually([&] { return worker->runs.load() == 1; }));
  EXPECT_TRUE((*task)->WakeUp());
  EXPECT_TRUE(Eventually([&] { return worker->runs.load() == 2; }));
}

TEST(WorkPool, NoPeriodRunsOnlyWhenWokenAndCanBeRescheduled) {
  log::ScopedLogCapture capture;
  WorkPool pool("test_pool");
  auto worker = std::make_shared<FnWorker>(nullptr, "Config Updater");
  auto task = *pool.StartScheduledWorker(worker, kNoPeriod);
  EXPECT_TRUE(capture.sink().Contains("(Config Updater), period: none"));
  pool.RescheduleWorker(*task, kNoPeriod);
  EXPECT_TRUE(capture.sink().Contains("Rescheduling Config Updater interval to Manual"));
  pool.RescheduleWorker(*task, 10ms);
  EXPECT_TRUE(capture.sink().Contains("Rescheduling Config Updater interval to 10ms"));
  EXPECT_TRUE(Eventually([&] { return worker->runs.load() >= 3; }));
}

TEST(WorkPool, OrdinaryErrorsKeepTheTaskFatalOnesEndIt) {
  WorkPool pool("test_pool");
  std::atomic<int> calls{0};
  auto worker = std::make_shared<FnWorker>([&](MessageBus&) -> OptionalWorkResult {
    if (++calls == 1) return WorkResult{{}, Error("temporary")};
    return NewFatalErrorWorkResult(Error("boom"));
  });
  auto task = *pool.StartScheduledWorker(worker, kNoPeriod);
  ASSERT_TRUE(task->WakeUp());
  ASSERT_TRUE(task->WakeUp());
  auto done = task->Done()->WaitErrorFor(10s);
  ASSERT_TRUE(done.has_value());
  ASSERT_TRUE(done->has_value());
  EXPECT_EQ((*done)->message(), "boom: fatal worker error");
  EXPECT_TRUE((*done)->Is(FatalWorkerError()));
  EXPECT_TRUE(Eventually([&] { return pool.TaskCount() == 0; }));
  // Nobody listens any more: a wake-up returns at once.
  EXPECT_FALSE(task->WakeUp());
  EXPECT_EQ(calls.load(), 2);
}

TEST(WorkPool, FatalResultOfNoErrorIsSuccess) { EXPECT_FALSE(NewFatalErrorWorkResult(std::nullopt).has_value()); }

TEST(WorkPool, TerminatedScheduledTaskPostsNothing) {
  WorkPool pool("test_pool");
  auto worker = std::make_shared<FnWorker>();
  auto task = *pool.StartScheduledWorker(worker, kNoPeriod);
  task->Terminate();
  EXPECT_EQ(worker->terminates.load(), 1);
  EXPECT_TRUE(Eventually([&] { return pool.TaskCount() == 0; }));
  EXPECT_FALSE(task->WakeUp());
  EXPECT_EQ(task->State(), WorkerState::kTerminated);
  EXPECT_FALSE(task->Done()->WaitErrorFor(50ms).has_value());
}

TEST(WorkPool, PanicWithoutRecoverSkipsLaterRuns) {
  log::ScopedLogCapture capture;
  WorkPool pool("test_pool");
  pool.SetDebugMode(true);
  std::atomic<int> panics{0};
  pool.SetPanicHandler(PanicHandler{[&](const PanicError&) { ++panics; }});
  auto worker = std::make_shared<FnWorker>([](MessageBus&) -> OptionalWorkResult { throw std::runtime_error("kaboom"); });
  auto task = *pool.StartScheduledWorker(worker, kNoPeriod);
  ASSERT_TRUE(task->WakeUp());
  ASSERT_TRUE(Eventually([&] { return panics.load() == 1; }));
  ASSERT_TRUE(task->WakeUp());
  EXPECT_TRUE(Eventually([&] { return capture.sink().Contains("work: worker state: terminated"); }));
  EXPECT_EQ(worker->runs.load(), 1);
  EXPECT_EQ(panics.load(), 1);
}

TEST(WorkPool, PanicWithRecoverRunsAgain) {
  WorkPool pool("test_pool");
  std::atomic<int> panics{0};
  pool.SetPanicHandler(PanicHandler{[&](const PanicError&) { ++panics; }});
  auto worker = std::make_shared<FnWorker>([](MessageBus&) -> OptionalWorkResult { throw 7; });
  auto task = *pool.StartScheduledWorkerFlags(worker, kNoPeriod, kWorkerRecover);
  ASSERT_TRUE(task->WakeUp());
  ASSERT_TRUE(Eventually([&] { return panics.load() == 1; }));
  ASSERT_TRUE(task->WakeUp());
  EXPECT_TRUE(Eventually([&] { return panics.load() == 2; }));
  EXPECT_EQ(worker->runs.load(), 2);
}

TEST(WorkPool, OneShotPanicEndsWithThePanicError) {
  log::ScopedLogCapture capture;
  WorkPool pool("test_pool");
  auto worker = std::make_shared<FnWorker>([](MessageBus&) -> OptionalWorkResult { throw std::logic_error("kaboom"); });
  auto task = *pool.StartWorker(worker);
  auto done = task->Done()->WaitErrorFor(10s);
  ASSERT_TRUE(done && *done);
  const PanicError* panic = (*done)->As<PanicError>();
  ASSERT_NE(panic, nullptr);
  EXPECT_EQ(panic->Message, "Task " + task->Id() + " panicked with message: kaboom");
  EXPECT_EQ((*done)->message(), panic->StackTrace);
  EXPECT_FALSE(panic->StackTrace.empty());
  EXPECT_TRUE(capture.sink().Contains("Worker panicked with message: Task " + task->Id()));
}

TEST(WorkPool, OneShotResultIsOffered) {
  WorkPool pool("test_pool");
  auto worker = std::make_shared<FnWorker>([](MessageBus&) -> OptionalWorkResult { return WorkResult{std::any(5), {}}; });
  auto task = *pool.StartWorker(worker);
  auto result = task->WaitResult(10s);
  ASSERT_TRUE(result && *result);
  EXPECT_EQ(std::any_cast<int>((**result).Data), 5);
  auto done = task->Done()->WaitErrorFor(10s);
  ASSERT_TRUE(done.has_value());
  EXPECT_FALSE(done->has_value());
}

TEST(WorkPool, StopTerminatesEveryRegisteredTask) {
  WorkPool pool("test_pool");
  auto blocking = std::make_shared<FnWorker>([](MessageBus& bus) -> OptionalWorkResult {
    while (!bus.WaitTerminate(100ms)) {
    }
    return std::nullopt;
  });
  auto scheduled = std::make_shared<FnWorker>();
  auto finished = std::make_shared<FnWorker>();
  auto one_shot = *pool.StartWorker(blocking);
  auto periodic = *pool.StartScheduledWorker(scheduled, 1h);
  auto ended = *pool.StartWorker(finished);
  ASSERT_TRUE(ended->Done()->WaitErrorFor(10s).has_value());
  ASSERT_TRUE(Eventually([&] { return pool.TaskCount() == 2 && blocking->runs.load() == 1; }));

  pool.Stop();
  EXPECT_TRUE(pool.WaitFor(10s));
  EXPECT_EQ(one_shot->State(), WorkerState::kTerminated);
  EXPECT_EQ(periodic->State(), WorkerState::kTerminated);
  EXPECT_EQ(blocking->terminates.load(), 1);
  EXPECT_EQ(scheduled->terminates.load(), 1);
  EXPECT_EQ(finished->terminates.load(), 0);
  EXPECT_TRUE(one_shot->Done()->WaitErrorFor(10s).has_value());
  EXPECT_TRUE(Eventually([&] { return pool.TaskCount() == 0; }));
  EXPECT_TRUE(pool.GlobalBus().Closed());
}

TEST(WorkPool, EmptyWorkerIsRefused) {
  WorkPool pool("test_pool");
  auto task = pool.StartWorker(nullptr);
  ASSERT_FALSE(task.ok());
  EXPECT_EQ(task.error().message(), "Unable to create task for empty worker");
  EXPECT_EQ(pool.StartScheduledWorker(nullptr, 1s).error().message(), "Unable to create task for empty worker");
}

TEST(WorkPool, WakeUpWithATimeoutIsWithdrawn) {
  WorkPool pool("test_pool");
  std::atomic<bool> release{false};
  auto worker = std::make_shared<FnWorker>([&](MessageBus&) -> OptionalWorkResult {
    while (!release.load()) std::this_thread::sleep_for(1ms);
    return std::nullopt;
  });
  auto task = *pool.StartScheduledWorker(worker, kNoPeriod);
  ASSERT_TRUE(task->WakeUp());
  // The loop waits for the run, so this wake-up is not taken in time.
  EXPECT_FALSE(task->WakeUp(20ms));
  release = true;
  EXPECT_TRUE(Eventually([&] { return worker->runs.load() == 1 && task->State() == WorkerState::kInactive; }));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(worker->runs.load(), 1);
}

TEST(DurationText, CompactForms) {
  struct Case {
    std::chrono::nanoseconds d;
    std::string text;
  };
  for (const Case& c : std::initializer_list<Case>{
           {0ns, "0s"},
           {999ns, "999ns"},
           {1500ns, "1.5\xc2\xb5s"},
           {100ms, "100ms"},
           {1s, "1s"},
           {1500ms, "1.5s"},
           {30s, "30s"},
           {90s, "1m30s"},
           {90min, "1h30m0s"},
           {-2s, "-2s"},
       }) {
    EXPECT_EQ(DurationText(c.d), c.text) << c.text;
  }
  EXPECT_EQ(ScheduleDurationText(kNoPeriod), "Manual");
  EXPECT_EQ(ScheduleDurationText(5min), "5m0s");
}

TEST(WorkerState, Texts) {
  EXPECT_EQ(WorkerStateText(0), "inactive");
  EXPECT_EQ(WorkerStateText(1), "active");
  EXPECT_EQ(WorkerStateText(2), "terminated");
  EXPECT_EQ(WorkerStateText(9), "unknown");
}

}  // namespace
}  // namespace travik
