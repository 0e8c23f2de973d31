// Push/release rate of the ordering pool at the agent's capacity (1024,
// flushed every second): with the pool full, every push releases one element.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

#include "edr/core/ordering_pool.h"

namespace {

std::atomic<uint64_t> released{0};

class Element final : public travik::PoolElement {
 public:
  explicit Element(uint64_t key) : key_(key) {}
  uint64_t GetPriority() const override { return key_; }
  void OnDisplaced(bool) override { released.fetch_add(1, std::memory_order_relaxed); }

 private:
  uint64_t key_;
};

void BM_OrderingPoolPushRelease(benchmark::State& state) {
  static travik::Pool* pool = nullptr;
  if (state.thread_index() == 0) {
    pool = new travik::Pool(travik::kDefaultOrderingPoolSize, travik::kDefaultOrderingFlushPeriod, {});
    for (uint64_t k = 0; k < travik::kDefaultOrderingPoolSize; ++k) pool->Push(std::make_unique<Element>(k));
  }
  // Keys roughly in time order with some disorder, as several sources give them.
  uint64_t key = 1'000'000 + static_cast<uint64_t>(state.thread_index()) * 7;
  for (auto _ : state) {
    pool->Push(std::make_unique<Element>(key ^ 0x3f));
    key += 16;
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    delete pool;
    pool = nullptr;
  }
}
BENCHMARK(BM_OrderingPoolPushRelease)->UseRealTime();
BENCHMARK(BM_OrderingPoolPushRelease)->Threads(4)->UseRealTime();

}  // namespace
