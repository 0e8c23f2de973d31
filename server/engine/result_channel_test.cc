#include "server/engine/result_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace zoral::server {
namespace {

TEST(ResultChannel, TakesInOrderAndNeverWaits) {
  ResultChannel<int> c(3);
  EXPECT_EQ(std::get<TakeError>(c.take()), TakeError::Empty);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(c.try_send(i));
  EXPECT_TRUE(c.is_full());
  EXPECT_FALSE(c.try_send(9));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(std::get<int>(c.take()), i);
  EXPECT_EQ(c.len(), 0u);
}

// Takers racing on one channel: no item is delivered twice or lost.
TEST(ResultChannel, RacingTakersShareTheItemsExactlyOnce) {
  ResultChannel<int> c(1000);
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(c.try_send(i));
  std::vector<std::vector<int>> got(4);
  std::atomic<int> busy{0};
  std::vector<std::thread> takers;
  for (int t = 0; t < 4; ++t) {
    takers.emplace_back([&, t] {
      for (;;) {
        auto r = c.take();
        if (auto* v = std::get_if<int>(&r)) got[t].push_back(*v);
        else if (std::get<TakeError>(r) == TakeError::Busy) busy++;
        else break;
      }
    });
  }
  for (auto& t : takers) t.join();
  std::multiset<int> all;
  for (auto& g : got) all.insert(g.begin(), g.end());
  EXPECT_EQ(all.size(), 1000u);
  EXPECT_EQ(std::set<int>(all.begin(), all.end()).size(), 1000u);
}

}  // namespace
}  // namespace zoral::server
