#include "core/marks/marks_collection.h"
#include "core/marks/marks_versions.h"

#include <gtest/gtest.h>

namespace zoral::marks {
namespace {

SharedEntry entry(std::string id, types::Validity v = types::Validity::infinite()) {
  Event e;
  e.meta.id = std::move(id);
  return SharedEntry{std::make_shared<const Mark>(Mark::new_(e)), v};
}

std::string ids(const SharedMarks& c) {
  std::string out;
  for (const auto& e : c) out += e.value->event.meta.id;
  return out;
}
std::string ids(const std::vector<SharedEntry>& v) {
  std::string out;
  for (const auto& e : v) out += e.value->event.meta.id;
  return out;
}

TEST(MarksCollection, PushDropsDuplicateAndEvictsOldestBeyondCap) {
  struct Case {
    std::string name, before, push;
    std::optional<std::size_t> cap;
    std::string after, evicted;
    bool none;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"cap 3 full", "cba", "d", 3, "dcb", "a", false},
           {"cap 0 evicts all, new one last", "ba", "c", 0, "", "abc", false},
           {"no cap", "ba", "c", std::nullopt, "cba", "", true},
           {"equal mark moves to front", "cba", "b", 3, "bca", "", true},
           {"under cap", "a", "b", 3, "ba", "", true},
       }) {
    SharedMarks q;
    for (auto it = c.before.rbegin(); it != c.before.rend(); ++it) q.push(entry(std::string(1, *it)), std::nullopt);
    ASSERT_EQ(ids(q), c.before) << c.name;
    auto evicted = q.push(entry(c.push), c.cap);
    EXPECT_EQ(ids(q), c.after) << c.name;
    EXPECT_EQ(!evicted.has_value(), c.none) << c.name;
    if (evicted) {
      EXPECT_EQ(ids(*evicted), c.evicted) << c.name;
    }
  }
}

TEST(MarksCollection, SameObjectMovesToFrontAndOnlyFrontMostDuplicateGoes) {
  SharedMarks q;
  auto a = entry("a");
  q.push(a, std::nullopt);
  q.push(entry("b"), std::nullopt);
  EXPECT_FALSE(q.push(a, 2));
  EXPECT_EQ(ids(q), "ab");
  // two equal entries read from storage: a push removes only the front one
  q.entries().push_back(entry("a"));
  q.push(entry("a"), std::nullopt);
  EXPECT_EQ(ids(q), "aba");
}

TEST(MarksCollection, RemoveExpiredKeepsDeadlineEqualToNow) {
  SharedMarks q;
  types::SystemTime t{100, 0};
  q.push(entry("a", types::Validity::finite_for({90, 0}, {10, 0})), std::nullopt);     // until 100
  q.push(entry("b", types::Validity::finite_for({89, 999999999}, {10, 0})), std::nullopt);  // until 99.999…
  q.push(entry("c"), std::nullopt);
  q.remove_expired(t);
  EXPECT_EQ(ids(q), "ca");
  std::string json = serde::to_json(q);
  auto back = serde::from_json<SharedMarks>(json);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(ids(*back), "ca");
  EXPECT_EQ(json.rfind("[[{\"struct_version\":\"V10\"", 0), 0u) << json;
}

}  // namespace
}  // namespace zoral::marks
