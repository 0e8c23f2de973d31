#include "core/marks/marks_versions.h"

#include <gtest/gtest.h>

#include "tests/support/engine/log_capture.h"

namespace zoral::marks {
namespace {

constexpr const char* kMark =
    R"({"struct_version":"V10","event":{"meta":{"id":"ID","time":{"secs_since_epoch":1000,"nanos_since_epoch":0}}},"group_id":3,"host_timestamp":{"secs_since_epoch":1,"nanos_since_epoch":0},"timestamp":{"secs_since_epoch":2,"nanos_since_epoch":0}})";

std::string with_id(std::string id) {
  std::string m = kMark;
  m.replace(m.find("ID"), 2, id);
  return m;
}

TEST(MarksVersions, WritesCurrentLayout) {
  Marks t;
  EXPECT_EQ(serde::to_json(t), R"({"struct_version":"V12","user_marks":[]})");
  t.max_active_marks["s"] = 3;
  t.insert_with_ttl("s", Mark::new_(Event{}), Marks::ttl(), Marks::active_ttl());
  std::string json = serde::to_json(t);
  auto back = serde::from_json<Marks>(json);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(serde::to_json(*back), json);
}

TEST(MarksVersions, ReadsOlderLayoutsAndRebuildsGroupIndexes) {
  struct Case {
    std::string name, body;
    std::size_t active, history, user, grouped;
  };
  std::string entry = "[" + with_id("a") + ",\"Infinite\"]";
  for (const Case& c : std::initializer_list<Case>{
           {"V4 bare marks", R"({"struct_version":"V4","active":{"s":[)" + with_id("a") + R"(]},"history":{"s":[)" + with_id("b") + "]}}", 1, 1, 0, 0},
           {"V10 stored group index is not used", R"({"struct_version":"V10","active":{"s":[)" + entry + R"(]},"active_by_group":{"9":{"s":[)" + entry + R"(]}},"user_marks":[)" + entry + "]}", 1, 0, 1, 0},
           {"V12 rebuilds from current marks", R"({"struct_version":"V12","active":{"s":[)" + entry + R"(]},"user_marks":[]})", 1, 0, 0, 0},
           {"V1 bare map", R"({"s":[)" + with_id("a") + "," + with_id("b") + "]}", 2, 0, 0, 0},
           {"V1 empty", "{}", 0, 0, 0, 0},
       }) {
    auto t = serde::from_json<Marks>(c.body);
    ASSERT_TRUE(t) << c.name << ": " << t.error().message();
    EXPECT_EQ(t->active.count("s") ? t->active["s"].size() : 0, c.active) << c.name;
    EXPECT_EQ(t->history.count("s") ? t->history["s"].size() : 0, c.history) << c.name;
    EXPECT_EQ(t->user_marks.size(), c.user) << c.name;
    EXPECT_TRUE(t->max_active_marks.empty()) << c.name;
    EXPECT_EQ(t->active_cap("s"), 500u) << c.name;
  }
}

TEST(MarksVersions, GroupIdsFromCurrentMarksAreIndexedAfterLoading) {
  std::string body = R"({"struct_version":"V12","active":{"s":[[)" + with_id("a") + R"(,"Infinite"]]},"user_marks":[]})";
  auto t = serde::from_json<Marks>(body);
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(t->active_by_group.count(3), 1u);
}

TEST(MarksVersions, DamagedMarkIsLoggedAndSkippedNotTheWholeTable) {
  auto& logs = testing::LogCapture::get();
  logs.clear();
  std::string body = R"({"struct_version":"V12","active":{"s":[[{"bad":1},"Infinite"],[)" + with_id("ok") +
                     R"(,"Infinite"]]},"user_marks":[]})";
  auto t = serde::from_json<Marks>(body);
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(t->active["s"].size(), 1u);
  EXPECT_TRUE(logs.contains("Skipping unreadable stored mark in active of 's'")) << logs.text();
  EXPECT_TRUE(logs.contains("ERROR")) << logs.text();
}

TEST(MarksVersions, RefusesWhatFitsNoLayout) {
  for (std::string body : {std::string("[]"), std::string(R"({"s":5})"), std::string(R"({"struct_version":"V12","active":7})")}) {
    auto t = serde::from_json<Marks>(body);
    ASSERT_FALSE(t) << body;
    EXPECT_EQ(t.error().message().rfind("data did not match any variant of untagged enum VersionedE", 0), 0u)
        << t.error().message();
  }
}

}  // namespace
}  // namespace zoral::marks
