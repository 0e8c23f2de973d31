// Batches per second through the input queue and the worker, with a host context that does
// nothing, so that the figure is the scheduling cost alone.
#include <benchmark/benchmark.h>

#include <thread>

#include "server/engine/engine.h"

namespace zoral::server {
namespace {

class NoopContext : public HostContext {
 public:
  HostPlatformType platform() const override { return HostPlatformType::Linux; }
  std::string schema_version() const override { return std::string(kSchemaVersion); }
  void set_processed_at(std::chrono::system_clock::time_point) override {}
  Result<std::optional<ProcessOutput>> process(const Batch&, const ProcessOptions&) override {
    return std::optional<ProcessOutput>(ProcessOutput{});
  }
  std::string to_json() const override { return "{}"; }
};

class NoopFactory : public HostContextFactory {
 public:
  std::unique_ptr<HostContext> make_default(HostPlatformType) const override { return std::make_unique<NoopContext>(); }
  Result<std::unique_ptr<HostContext>> load(std::string_view) const override { return Error::msg("none"); }
};

void BM_QueueAndWorker(benchmark::State& state) {
  const int producers = static_cast<int>(state.range(0));
  constexpr int kPerRound = 20000;
  auto settings = std::make_shared<Settings>();
  settings->core.engine.context_path = "/nonexistent-bench-ctx";
  settings->core.engine.queue.global_in_memory_capacity = UINT64_MAX;
  settings->core.engine.long_batch_timeout = 1000000;
  Engine engine = Engine::from_settings(settings, std::make_shared<NoopFactory>(), "bench");
  SharedState shared = engine.shared();
  auto handle = EngineHandle::start(std::move(engine), "Engine");
  const std::string line = R"(events lin_bench cert M1 [{"Header":{"EventId":"0123456789abcdef0123456789abcdef0123"}}])";
  uint64_t done = 0;
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
      threads.emplace_back([&] {
        for (int i = 0; i < kPerRound / producers; ++i) {
          (void)shared.input_queue().try_send(HostKey{"M1", HostPlatformType::Linux}, Batch::from_string(line));
        }
      });
    }
    for (auto& t : threads) t.join();
    done += static_cast<uint64_t>(kPerRound / producers) * producers;
    while (shared.worker_batches(0) < done) std::this_thread::yield();
  }
  state.SetItemsProcessed(static_cast<int64_t>(done));
  (void)handle->stop();
  handle->join();
}
BENCHMARK(BM_QueueAndWorker)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zoral::server
