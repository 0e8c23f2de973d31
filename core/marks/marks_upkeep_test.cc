#include "core/marks/marks_upkeep.h"

#include <gtest/gtest.h>

#include "core/settings/sandbox_mode.h"

namespace zoral::marks {
namespace {

SharedEntry entry(std::string id, std::optional<bool> interesting = std::nullopt,
                  Validity validity = Validity::finite_for({1000, 0}, {600, 0}), std::optional<std::uint64_t> group = 7) {
  Event e;
  e.meta.id = std::move(id);
  e.meta.time = SystemTime{1000, 0};
  Mark m = Mark::new_(e);
  m.group_id = group;
  m.is_interesting.set(interesting);
  m.active_until.set(SystemTime{1120, 0});
  return SharedEntry{std::make_shared<const Mark>(std::move(m)), validity};
}

std::vector<std::string> ids(const SharedMarks& q) {
  std::vector<std::string> out;
  for (const auto& e : q) out.push_back(e.value->event.meta.id);
  return out;
}

TEST(MoveGroupMarksToHistory, MovesOnlyReleasedMarksKeepingOrder) {
  struct Case {
    std::string name;
    std::vector<std::optional<bool>> flags;  // queue from the front
    std::vector<std::string> active_after, history_after;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"all interesting: nothing moves", {true, true}, {"e0", "e1"}, {}},
           {"absent and false both leave", {std::nullopt, true, false}, {"e1"}, {"e2", "e0"}},
           {"none interesting", {false, false, false}, {}, {"e2", "e1", "e0"}},
       }) {
    ByName group_table;
    for (std::size_t i = 0; i < c.flags.size(); ++i)
      group_table["sig"].entries().push_back(entry("e" + std::to_string(i), c.flags[i]));
    ByGroup history;
    move_group_marks_to_history(7, group_table, history);
    EXPECT_EQ(ids(group_table["sig"]), c.active_after) << c.name;
    if (c.history_after.empty()) {
      EXPECT_TRUE(history.empty()) << c.name << ": no history table for a signature with nothing moved";
    } else {
      EXPECT_EQ(ids(history[7]["sig"]), c.history_after) << c.name;
    }
  }
}

TEST(MoveGroupMarksToHistory, KeepsTheLastHundredFiftyWithTheLastInFront) {
  ByName group_table;
  for (int i = 0; i < 160; ++i) group_table["sig"].entries().push_back(entry("e" + std::to_string(i), false));
  ByGroup history;
  move_group_marks_to_history(7, group_table, history);
  const SharedMarks& h = history[7]["sig"];
  ASSERT_EQ(h.size(), 150u);
  EXPECT_EQ(h[0].value->event.meta.id, "e159");
  EXPECT_EQ(h[149].value->event.meta.id, "e10");
  EXPECT_TRUE(group_table["sig"].empty());
}

TEST(MoveGroupMarksToHistory, AMarkAlreadyInHistoryIsKeptOnceAtTheFront) {
  SharedEntry repeated = entry("again", false);
  ByGroup history;
  history[7]["sig"].entries().push_back(entry("older", false));
  history[7]["sig"].entries().push_back(repeated);
  ByName group_table;
  group_table["sig"].entries().push_back(repeated);
  move_group_marks_to_history(7, group_table, history);
  EXPECT_EQ(ids(history[7]["sig"]), (std::vector<std::string>{"again", "older"}));
}

TEST(CollectGroupProcesses, AddsTheUidsOfListedGroupsOnce) {
  std::unordered_map<std::uint64_t, std::unordered_set<std::string>> by_group{
      {1, {"a", "b"}}, {2, {"b", "c"}}, {3, {}}, {4, {"z"}}};
  GroupsView view{&by_group, nullptr, nullptr};
  struct Case {
    std::string name;
    std::vector<std::uint64_t> groups;
    std::unordered_set<std::string_view> want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"overlapping groups", {1, 2}, {"a", "b", "c"}},
           {"group without processes", {3}, {}},
           {"unknown group", {99}, {}},
           {"nothing listed", {}, {}},
       }) {
    std::unordered_set<std::string_view> got;
    collect_group_processes(c.groups, view, got);
    EXPECT_EQ(got, c.want) << c.name;
  }
  std::unordered_set<std::string_view> got{"kept"};
  collect_group_processes(std::vector<std::uint64_t>{1}, GroupsView{}, got);
  EXPECT_EQ(got, (std::unordered_set<std::string_view>{"kept"})) << "no index";
}

TEST(BoundReleasedMarks, BoundsOnlyReleasedMarksKeptWithoutDeadline) {
  const Validity finite = Validity::finite_for({1000, 0}, {600, 0});
  struct Case {
    std::string name;
    std::optional<bool> flag;
    bool infinite;
    bool bounded;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"finite, flag absent", std::nullopt, false, false},
           {"finite, not interesting", false, false, false},
           {"finite, interesting", true, false, false},
           {"infinite, interesting", true, true, false},
           {"infinite, not interesting", false, true, true},
           {"infinite, flag absent", std::nullopt, true, true},
       }) {
    ByName table;
    table["sig"].entries().push_back(entry("e", c.flag, c.infinite ? Validity::infinite() : finite));
    bound_released_marks(table, {5000, 0});
    const SharedEntry& e = table["sig"][0];
    if (c.bounded) {
      ASSERT_TRUE(e.validity.finite) << c.name;
      EXPECT_EQ(e.validity.finite->until.secs_since_epoch, 5600) << c.name;
      EXPECT_EQ(e.validity.finite->ttl.secs, 600u) << c.name;
      EXPECT_EQ(e.value->is_interesting.get(), std::optional<bool>(false)) << c.name;
      EXPECT_FALSE(e.value->active_until.get()) << c.name;
    } else {
      EXPECT_EQ(e.validity.finite.has_value(), !c.infinite) << c.name;
      if (!c.infinite) {
        EXPECT_EQ(e.validity.finite->until.secs_since_epoch, 1600) << c.name;
      }
      EXPECT_EQ(e.value->is_interesting.get(), c.flag) << c.name;
      EXPECT_TRUE(e.value->active_until.get()) << c.name;
    }
  }
}

TEST(BoundReleasedMarks, SandboxModeGivesTheLongLifetime) {
  for (bool sandbox : {true, false}) {
    settings::set_drovel_mode(sandbox);
    ByName table;
    table["sig"].entries().push_back(entry("e", false, Validity::infinite()));
    bound_released_marks(table, {5000, 0});
    ASSERT_TRUE(table["sig"][0].validity.finite);
    EXPECT_EQ(table["sig"][0].validity.finite->until.secs_since_epoch, sandbox ? 14000 : 5600);
  }
  settings::set_drovel_mode(false);
}

// An interesting mark sits in the active table and in its group's index with two entries of
// its own; ending its interest must give both entries a deadline, or the group entry would
// never expire.
TEST(EvictInterestingMarks, BoundsTheGroupIndexEntriesOfEvictedMarks) {
  Marks t;
  Event e;
  e.meta.id = "w";
  e.meta.time = SystemTime{1000, 0};
  Mark m = Mark::new_(e);
  m.group_id = 5;
  types::events::WindowsProcess p;
  p.value.set("unique_id", serde::Value::string("p1"));
  m.process = windows_process(p);
  m.is_interesting.set(true);
  t.insert_with_ttl("sig", std::move(m), Marks::ttl(), Marks::active_ttl());
  ASSERT_FALSE(t.active_by_group[5]["sig"][0].validity.finite);

  std::unordered_map<std::uint64_t, std::unordered_set<std::string>> by_group{{5, {"p1"}}};
  t.evict_interesting_marks({2000, 0}, GroupsView{&by_group, nullptr, nullptr}, {5}, {});
  const SharedEntry* in_active = &(*t.get("sig"))[0];
  const SharedEntry* in_group = &t.active_by_group[5]["sig"][0];
  for (const SharedEntry* got : {in_active, in_group}) {
    ASSERT_TRUE(got->validity.finite);
    EXPECT_EQ(got->validity.finite->until.secs_since_epoch, 2600);
    EXPECT_EQ(got->value->is_interesting.get(), std::optional<bool>(false));
  }
  t.move_active_to_history();
  EXPECT_EQ(t.get("sig"), nullptr);
  EXPECT_TRUE(t.active_by_group.empty());
  EXPECT_EQ(t.history_by_group[5]["sig"].size(), 1u);
  t.update({2601, 0});
  EXPECT_TRUE(t.history_by_group.empty());
}

}  // namespace
}  // namespace zoral::marks
