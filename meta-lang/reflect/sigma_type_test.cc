#include "meta-lang/reflect/sigma_type.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace zoral::sigma {
namespace {

TEST(WellKnownTime, DeclarationsAndLens) {
  SigmaSchema s;
  extend_with_well_known_time(s, timestamp_decl());
  extend_with_well_known_time(s, pb_duration_decl());
  EXPECT_EQ(s.size(), 4u);  // Timestamp, Duration, i64, i32
  const SigmaFields* f = s.find(timestamp_decl());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->at(SigmaField{"nanos"}), primitive_decl("i32"));
  EXPECT_EQ(f->find(SigmaField{"nanos"})->first.offset, 1u);
  std::vector<std::size_t> p{1};
  EXPECT_EQ(well_known_time_value(5, 7, p).as_int(), 7);
  p = {2};
  EXPECT_TRUE(well_known_time_value(5, 7, p).is_missing());
  p = {0, 0};
  EXPECT_TRUE(well_known_time_value(5, 7, p).is_missing());
}

std::atomic<int> g_builds{0};
EventSchemas build() {
  ++g_builds;
  EventSchemas e;
  e.internal_events.emplace("process_created", primitive_decl("String"));
  return e;
}

TEST(EventSchemas, BuiltOnceForAllThreads) {
  std::vector<std::thread> threads;
  std::atomic<int> seen{0};
  for (int k = 0; k < 8; ++k)
    threads.emplace_back([&] { seen += static_cast<int>(init_event_schemas(&build).internal_events.size()); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(g_builds.load(), 1);
  EXPECT_EQ(seen.load(), 8);
}

}  // namespace
}  // namespace zoral::sigma
