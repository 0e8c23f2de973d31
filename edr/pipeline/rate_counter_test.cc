#include "edr/pipeline/rate_counter.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace travik {
namespace {

using namespace std::chrono_literals;

TEST(RateCounter, CountsTheLastWindowInTwentieths) {
  const RateCounter::Clock::time_point t0{1000s};  // a slot boundary
  struct Case {
    std::string name;
    std::vector<std::pair<std::chrono::milliseconds, int64_t>> increments;  // offset from t0, count
    std::chrono::milliseconds read_at;
    int64_t rate;
  };
  const std::vector<Case> cases = {
      {"nothing counted", {}, 0ms, 0},
      {"same slot", {{0ms, 1}, {10ms, 2}, {49ms, 3}}, 49ms, 6},
      {"spread over the window", {{0ms, 1}, {500ms, 1}, {999ms, 1}}, 999ms, 3},
      {"the oldest slot leaves after a full window", {{0ms, 5}, {500ms, 1}}, 1000ms, 1},
      {"still inside the last twentieth", {{0ms, 5}, {500ms, 1}}, 999ms, 6},
      {"everything is old", {{0ms, 5}, {500ms, 1}}, 3000ms, 0},
      {"a reused slot forgets its old count", {{0ms, 5}, {1000ms, 2}}, 1000ms, 2},
      {"a reading before later increments", {{0ms, 1}, {700ms, 4}}, 300ms, 1},
  };
  for (const Case& c : cases) {
    RateCounter rc(1s, 20);
    for (const auto& [offset, n] : c.increments) rc.IncrAt(t0 + offset, n);
    EXPECT_EQ(rc.RateAt(t0 + c.read_at), c.rate) << c.name;
  }
}

TEST(RateCounter, CountsIncrementsFromManyThreads) {
  RateCounter rc(3600s, 20);  // a window no test run outlasts
  std::vector<std::jthread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) rc.Incr();
    });
  }
  threads.clear();
  EXPECT_EQ(rc.Rate(), 80000);
}

}  // namespace
}  // namespace travik
