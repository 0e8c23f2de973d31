#include "edr/core/ordering_pool.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace travik {
namespace {

using namespace std::chrono_literals;

struct Released {
  uint64_t key;
  bool flushed;
  bool operator==(const Released&) const = default;
};

class Log {
 public:
  void Add(Released r) {
    std::lock_guard lk(mu_);
    out_.push_back(r);
  }
  std::vector<Released> Get() {
    std::lock_guard lk(mu_);
    return out_;
  }

 private:
  std::mutex mu_;
  std::vector<Released> out_;
};

class Element : public PoolElement {
 public:
  Element(uint64_t key, Log* log) : key_(key), log_(log) {}
  uint64_t GetPriority() const override { return key_; }
  void OnDisplaced(bool flushed) override { log_->Add({key_, flushed}); }

 private:
  uint64_t key_;
  Log* log_;
};

bool Eventually(const std::function<bool()>& pred) {
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return pred();
}

TEST(OrderingPool, FullPoolReleasesTheEarliestOnEachPush) {
  Log log;
  Pool pool(1024, 1h, {});
  for (uint64_t k = 1; k <= 1023; ++k) pool.Push(std::make_unique<Element>(k + 100, &log));
  EXPECT_TRUE(log.Get().empty());
  EXPECT_EQ(pool.Size(), 1023u);
  pool.Push(std::make_unique<Element>(5000, &log));
  EXPECT_EQ(log.Get(), (std::vector<Released>{{101, false}}));
  // A key below every key in the pool leaves with its own push.
  pool.Push(std::make_unique<Element>(1, &log));
  EXPECT_EQ(log.Get().back(), (Released{1, false}));
  EXPECT_EQ(pool.Size(), 1023u);
}

TEST(OrderingPool, QuietPeriodFlushesInKeyOrder) {
  Log log;
  Pool pool(1024, 1s, {});
  for (uint64_t k : {5, 3, 9}) pool.Push(std::make_unique<Element>(k, &log));
  ASSERT_TRUE(Eventually([&] { return log.Get().size() == 3; }));
  EXPECT_EQ(log.Get(), (std::vector<Released>{{3, true}, {5, true}, {9, true}}));
}

TEST(OrderingPool, LateTickStillFlushesWhatArrivedBeforeAQuietPeriod) {
  // The pushes have left the counter's window by the time the tick runs (a
  // busy host can delay the flush task): the elements must leave anyway.
  Log log;
  Pool pool(1024, 1h, {});  // the tick is driven by hand
  for (uint64_t k : {7, 2}) pool.Push(std::make_unique<Element>(k, &log));
  pool.FlushTick(std::chrono::steady_clock::now() + 3h);
  EXPECT_EQ(log.Get(), (std::vector<Released>{{2, true}, {7, true}}));
  pool.FlushTick(std::chrono::steady_clock::now() + 6h);  // nothing left: nothing happens
  EXPECT_EQ(log.Get().size(), 2u);
}

TEST(OrderingPool, FlushOnlyBelowAQuarterOfTheCapacity) {
  struct Case {
    int pushes;
    size_t released;
  };
  for (const Case& c : std::initializer_list<Case>{{300, 0}, {256, 0}, {255, 255}, {200, 200}, {0, 0}}) {
    Log log;
    Pool pool(1024, 1h, {});  // the tick is driven by hand
    for (int i = 0; i < c.pushes; ++i) pool.Push(std::make_unique<Element>(static_cast<uint64_t>(c.pushes - i), &log));
    pool.FlushTick();
    auto released = log.Get();
    EXPECT_EQ(released.size(), c.released) << c.pushes;
    for (size_t i = 0; i < released.size(); ++i) {
      EXPECT_EQ(released[i].key, i + 1);
      EXPECT_TRUE(released[i].flushed);
    }
  }
}

TEST(OrderingPool, CounterForgetsPushesOfEarlierWindows) {
  SlidingWindowCounter counter(20ms);
  const auto t0 = std::chrono::steady_clock::now();
  counter.Add(t0);
  EXPECT_EQ(counter.Count(t0), 1u);
  EXPECT_EQ(counter.Count(t0 + 19ms), 1u);
  EXPECT_EQ(counter.Count(t0 + 40ms), 0u);
}

TEST(OrderingPool, CounterCountsOnlyTheLastWindow) {
  SlidingWindowCounter counter(1s);
  const auto t0 = std::chrono::steady_clock::time_point(std::chrono::seconds(1000));
  for (int i = 0; i < 10; ++i) counter.Add(t0 + i * 100ms);
  EXPECT_EQ(counter.Count(t0 + 900ms), 10u);
  EXPECT_EQ(counter.Count(t0 + 1450ms), 5u);  // slots of 50 ms: the first five have left
  EXPECT_EQ(counter.Count(t0 + 1000ms), 10u);  // one period after the first push, it still counts
  EXPECT_EQ(counter.Count(t0 + 5s), 0u);
}

TEST(OrderingPool, StopsWithItsContext) {
  Log log;
  std::stop_source context;
  {
    Pool pool(1024, 1h, context.get_token());
    context.request_stop();
  }  // the flush task ended: the destructor returns
  SUCCEED();
}

TEST(OrderingPool, ConcurrentPushesReleaseEveryElementOnce) {
  Log log;
  {
    Pool pool(64, 5ms, {});
    std::vector<std::jthread> producers;
    for (int t = 0; t < 4; ++t) {
      producers.emplace_back([&, t] {
        for (uint64_t i = 0; i < 2000; ++i) pool.Push(std::make_unique<Element>(i * 4 + t, &log));
      });
    }
    producers.clear();
    // After the burst has left the counter, one more push lets a tick flush the rest.
    std::this_thread::sleep_for(20ms);
    pool.Push(std::make_unique<Element>(8000, &log));
    ASSERT_TRUE(Eventually([&] { return log.Get().size() == 8001; }));
  }
  std::vector<bool> seen(8001, false);
  for (const auto& r : log.Get()) {
    ASSERT_FALSE(seen[r.key]) << r.key;
    seen[r.key] = true;
  }
}

}  // namespace
}  // namespace travik
