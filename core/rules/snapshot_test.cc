#include "core/rules/snapshot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zoral::rules {
namespace {

TEST(Snapshot, ATakenVersionOutlivesThePublishOfTheNext) {
  SnapshotHandle<std::vector<std::string>> handle = make_snapshot_handle<std::vector<std::string>>({"old"});
  std::shared_ptr<const std::vector<std::string>> taken = handle->load();
  std::weak_ptr<const std::vector<std::string>> watch = taken;
  handle->publish(std::vector<std::string>{"new", "newer"});
  EXPECT_EQ(*taken, std::vector<std::string>{"old"}) << "a reader's version never changes under it";
  EXPECT_EQ(*handle->load(), (std::vector<std::string>{"new", "newer"}));
  taken.reset();
  EXPECT_TRUE(watch.expired()) << "the old version goes with its last reader";
}

TEST(Snapshot, DefaultHoldsAnEmptyValue) {
  Snapshot<std::vector<int>> s;
  ASSERT_TRUE(s.load());
  EXPECT_TRUE(s.load()->empty());
}

}  // namespace
}  // namespace zoral::rules
