#include "server/engine/engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace zoral::server {
namespace {

// A context that throws on a batch of the monitor "lin_panic" and counts the rest.
class PanickyContext : public HostContext {
 public:
  explicit PanickyContext(std::atomic<int>* processed) : processed_(processed) {}
  HostPlatformType platform() const override { return HostPlatformType::Linux; }
  std::string schema_version() const override { return std::string(kSchemaVersion); }
  void set_processed_at(std::chrono::system_clock::time_point) override {}
  Result<std::optional<ProcessOutput>> process(const Batch& batch, const ProcessOptions&) override {
    if (batch.monitor() == "lin_panic") throw std::runtime_error("boom");
    processed_->fetch_add(1);
    ProcessOutput out;
    out.external_events = batch.count_events();
    out.marks.push_back(StoredResult{serde::Value::string("mark")});
    return std::optional<ProcessOutput>(std::move(out));
  }
  std::string to_json() const override { return "{}"; }

 private:
  std::atomic<int>* processed_;
};

class PanickyFactory : public HostContextFactory {
 public:
  std::unique_ptr<HostContext> make_default(HostPlatformType) const override {
    return std::make_unique<PanickyContext>(&processed);
  }
  Result<std::unique_ptr<HostContext>> load(std::string_view) const override { return Error::msg("not stored"); }
  mutable std::atomic<int> processed{0};
};

std::shared_ptr<const Settings> test_settings(const std::string& dir) {
  auto s = std::make_shared<Settings>();
  s->core.engine.context_path = dir;
  s->core.engine.queue.global_in_memory_capacity = 100;
  s->core.engine.long_batch_timeout = 1000;
  return s;
}

template <class F>
void wait_until(F done) {
  while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

class EngineTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zoral-engine-test-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST_F(EngineTest, APanickedWorkerIsRestartedAndTheNextBatchIsProcessed) {
  auto factory = std::make_shared<PanickyFactory>();
  Engine engine = Engine::from_settings(test_settings(dir_), factory, "hash");
  SharedState shared = engine.shared();
  auto handle = EngineHandle::start(std::move(engine), "Engine");
  ASSERT_TRUE(handle);
  auto send = [&](std::string monitor) {
    return shared.input_queue().try_send(HostKey{"M1", HostPlatformType::Linux},
                                         Batch::from_string("events " + monitor + " cert M1 [{\"Header\":{}}]"));
  };
  ASSERT_TRUE(send("lin_ok"));
  wait_until([&] { return factory->processed.load() == 1; });
  ASSERT_TRUE(send("lin_panic"));
  ASSERT_TRUE(send("lin_ok"));
  wait_until([&] { return factory->processed.load() == 2; });
  EXPECT_EQ(shared.worker_batches(0), 2u) << "the restarted worker keeps number 0";
  EXPECT_EQ(shared.raw_events().load(), 2u);
  EXPECT_EQ(shared.marks().len(), 2u);

  // A change that pauses the worker completes and leaves it running.
  EXPECT_TRUE(handle->enable_user_rules());
  ASSERT_TRUE(send("lin_ok"));
  wait_until([&] { return factory->processed.load() == 3; });

  auto state = handle->current_state();
  ASSERT_TRUE(state);
  EXPECT_EQ(*state, WorkerState::Running);
  ASSERT_TRUE(handle->stop());
  handle->join();
  EXPECT_FALSE(handle->current_state()) << "a stopped supervisor cannot answer";
}

TEST_F(EngineTest, PauseAndResumeGoThroughTheSupervisorsTurns) {
  auto factory = std::make_shared<PanickyFactory>();
  Engine engine = Engine::from_settings(test_settings(dir_), factory, "hash");
  SharedState shared = engine.shared();
  auto handle = EngineHandle::start(std::move(engine), "Engine");
  ASSERT_TRUE(handle);
  EngineWeakHandle weak = handle->get_weak_handle();
  wait_until([&] { return *weak.current_state() == WorkerState::Running; });
  ASSERT_TRUE(weak.pause());
  wait_until([&] { return *weak.current_state() == WorkerState::Paused; });
  EXPECT_EQ(std::get<std::string>(*weak.reload_whitelist()).substr(0, 15), "not implemented");
  ASSERT_TRUE(weak.resume());
  wait_until([&] { return *weak.current_state() == WorkerState::Running; });
  ASSERT_TRUE(shared.input_queue().try_send(HostKey{"M1", HostPlatformType::Linux},
                                            Batch::from_string("events lin_ok cert M1 []")));
  wait_until([&] { return factory->processed.load() == 1; });
  ASSERT_TRUE(handle->stop());
  handle->join();
}

}  // namespace
}  // namespace zoral::server
