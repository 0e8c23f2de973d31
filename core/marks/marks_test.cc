#include "core/marks/marks.h"

#include <gtest/gtest.h>

#include "core/settings/sandbox_mode.h"
#include "tests/support/engine/log_capture.h"

namespace zoral::marks {
namespace {

Mark mark(std::string id, std::int64_t secs, std::optional<std::uint64_t> group = std::nullopt) {
  Event e;
  e.meta.id = std::move(id);
  e.meta.time = SystemTime{secs, 0};
  Mark m = Mark::new_(e);
  m.group_id = group;
  return m;
}

std::size_t group_count(const ByGroup& g, std::uint64_t id, const std::string& name) {
  auto it = g.find(id);
  if (it == g.end()) return 0;
  auto c = it->second.find(name);
  return c == it->second.end() ? 0 : c->second.size();
}

TEST(Marks, ActiveCapEvictsOldestFromTableAndGroupIndex) {
  struct Case {
    std::string name;
    std::optional<std::uint64_t> cap;
    int inserts;
    std::size_t active, grouped;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"default cap", std::nullopt, 502, 500, 500},
           {"cap 2", 2, 5, 2, 2},
           {"cap 0 keeps nothing", 0, 3, 0, 0},
       }) {
    Marks t;
    if (c.cap) t.max_active_marks["sig"] = *c.cap;
    for (int i = 0; i < c.inserts; ++i) t.insert_with_ttl("sig", mark("e" + std::to_string(i), 1000, 4), Marks::ttl(), Marks::active_ttl());
    const SharedMarks* got = t.get("sig");
    EXPECT_EQ(got ? got->size() : 0, c.active) << c.name;
    EXPECT_EQ(group_count(t.active_by_group, 4, "sig"), c.grouped) << c.name;
    if (got && got->size()) {
      EXPECT_EQ((*got)[0].value->event.meta.id, "e" + std::to_string(c.inserts - 1)) << c.name;
    }
  }
}

TEST(Marks, ActiveTimeEndsStrictlyAfterItsDeadline) {
  Marks t;
  t.insert_with_ttl("sig", mark("a", 1000, 1), Marks::ttl(), Marks::active_ttl());  // active until 1120, valid until 1600
  t.update({1120, 0});
  EXPECT_EQ(t.get("sig")->size(), 1u);
  t.update({1121, 0});
  EXPECT_EQ(t.get("sig"), nullptr);
  ASSERT_EQ(t.history["sig"].size(), 1u);
  EXPECT_EQ(group_count(t.history_by_group, 1, "sig"), 1u);
  EXPECT_TRUE(t.active_by_group.empty());
  t.update({1600, 0});
  EXPECT_EQ(t.history.count("sig"), 1u);
  t.update({1601, 0});
  EXPECT_TRUE(t.history.empty());
  EXPECT_TRUE(t.history_by_group.empty());
}

TEST(Marks, HistoryCapsPerSignatureAndPerGroup) {
  Marks t;
  for (int i = 0; i < 1001; ++i) t.insert_with_ttl("sig", mark("e" + std::to_string(i), 1000 + i, 9), Marks::ttl(), Marks::active_ttl());
  // the 500 newest are active; the rest were evicted on insert
  t.move_active_to_history();
  EXPECT_EQ(t.history["sig"].size(), 500u);
  EXPECT_EQ(group_count(t.history_by_group, 9, "sig"), 150u);
  for (int i = 0; i < 600; ++i) t.insert_with_ttl("sig", mark("f" + std::to_string(i), 1000 + i, 9), Marks::ttl(), Marks::active_ttl());
  t.move_active_to_history();
  EXPECT_EQ(t.history["sig"].size(), 1000u);
  // a moved batch lands in front oldest first, so the back holds the newest of the earliest batch
  const auto& h = t.history["sig"];
  EXPECT_EQ(h[h.size() - 1].value->event.meta.id, "e1000");
  t.insert_with_ttl("sig", mark("g", 5000, 9), Marks::ttl(), Marks::active_ttl());
  t.move_active_to_history();
  EXPECT_EQ(t.history["sig"].size(), 1000u);
  EXPECT_EQ(h[h.size() - 1].value->event.meta.id, "e999");
  EXPECT_EQ(group_count(t.history_by_group, 9, "sig"), 150u);
}

TEST(Marks, InterestingMarksStayActiveWithoutLimit) {
  Marks t;
  Mark m = mark("a", 1000, 2);
  m.is_interesting.set(true);
  t.insert_with_ttl("sig", std::move(m), Marks::ttl(), Marks::active_ttl());
  const auto& e = (*t.get("sig"))[0];
  EXPECT_FALSE(e.validity.finite);
  EXPECT_FALSE(e.value->active_until.get());
  t.update({100000, 0});
  t.move_active_to_history();
  EXPECT_EQ(t.get("sig")->size(), 1u);
}

TEST(Marks, UserMarksAreRefusedAtFiveHundred) {
  auto& logs = testing::LogCapture::get();
  Marks t;
  for (int i = 0; i < 500; ++i) t.insert_user_mark(mark("u" + std::to_string(i), 1000));
  logs.clear();
  t.insert_user_mark(mark("u0", 1000));  // equal to a held one: still refused, the count comes first
  EXPECT_EQ(t.user_marks.size(), 500u);
  EXPECT_TRUE(logs.contains("User marks reached limit 500, Mark {")) << logs.text();
  t.clear_user_marks();
  t.insert_user_mark(mark("x", 1000));
  EXPECT_EQ(t.user_marks.size(), 1u);
}

TEST(Marks, UserSigmaMarksLiveForTheActiveLifetimeCappedPerRule) {
  Marks t;
  for (int i = 0; i < 501; ++i) t.insert_user_sigma_mark("rule", mark("s" + std::to_string(i), 1000));
  ASSERT_NE(t.get("rule"), nullptr);
  EXPECT_EQ(t.get("rule")->size(), 500u);
  EXPECT_EQ((*t.get("rule"))[499].value->event.meta.id, "s1");  // s0 was the oldest
  t.update({1120, 0});
  EXPECT_EQ(t.get("rule")->size(), 500u);
  t.update({1121, 0});
  EXPECT_EQ(t.get("rule"), nullptr);
  EXPECT_TRUE(t.history.empty());
}

TEST(Marks, SandboxModeLengthensBothLifetimes) {
  settings::set_drovel_mode(true);
  EXPECT_EQ(Marks::ttl().secs, 9000u);
  EXPECT_EQ(Marks::active_ttl().secs, 9000u);
  settings::set_drovel_mode(false);
  EXPECT_EQ(Marks::ttl().secs, 600u);
  EXPECT_EQ(Marks::active_ttl().secs, 120u);
}

TEST(Marks, GroupUpdateGrantsInterestToFiftyNewestPerSignature) {
  Marks t;
  for (int i = 0; i < 60; ++i) {
    Mark m = mark("w" + std::to_string(i), 1000, 5);
    types::events::WindowsProcess p;
    p.value.set("unique_id", serde::Value::string("p1"));
    m.process = windows_process(p);
    m.severity = 1;
    t.insert_with_ttl("sig", std::move(m), Marks::ttl(), Marks::active_ttl());
  }
  std::unordered_map<std::uint64_t, std::unordered_set<std::string>> by_group{{5, {"p1"}}};
  std::unordered_set<std::uint64_t> interesting{5};
  bool changed = true;
  t.update_with_groups_win({1001, 0}, GroupsView{&by_group, &interesting, &changed});
  EXPECT_FALSE(changed);
  int n = 0;
  for (const auto& e : *t.get("sig")) n += e.value->is_interesting.get().value_or(false);
  EXPECT_EQ(n, 50);
  EXPECT_TRUE((*t.get("sig"))[0].value->is_interesting.get().value_or(false));
  t.evict_interesting_marks({1002, 0}, GroupsView{&by_group, &interesting, &changed}, {5}, {});
  n = 0;
  for (const auto& e : *t.get("sig")) n += e.value->is_interesting.get().value_or(false);
  EXPECT_EQ(n, 0);
}

}  // namespace
}  // namespace zoral::marks
