#include "core/marks/mark.h"

#include <gtest/gtest.h>

#include "core/marks/mark_versions.h"

namespace zoral::marks {
namespace {

Event event_with(std::string id, std::int64_t secs = 1000, std::optional<serde::Value> external = std::nullopt) {
  Event e;
  e.meta.id = std::move(id);
  e.meta.time = SystemTime{secs, 0};
  e.external_event.value = std::move(external);
  return e;
}

TEST(Mark, ExtractsGrpcExternalEvent) {
  struct Case {
    std::string name;
    std::optional<serde::Value> external;
    std::optional<std::string> want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"prefix and payload", serde::Value::string("grpc:abc"), "abc"},
           {"prefix alone", serde::Value::string("grpc:"), ""},
           {"no colon", serde::Value::string("grpc"), std::nullopt},
           {"capitals", serde::Value::string("GRPC:abc"), std::nullopt},
           {"number", serde::Value::unsigned_(5), std::nullopt},
           {"none", std::nullopt, std::nullopt},
       }) {
    Mark m = Mark::new_(event_with("e1", 1000, c.external));
    EXPECT_EQ(Mark::extract_grpc_external_event(m), c.want) << c.name;
  }
}

TEST(Mark, EqualityLooksAtEventIdDescriptionCategoryAndGroup) {
  const Mark base = Mark::new_(event_with("e1"));
  struct Case {
    std::string name;
    void (*change)(Mark&);
    bool equal;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"later copy", [](Mark&) {}, true},
           {"severity", [](Mark& m) { m.severity = 9; }, true},
           {"info", [](Mark& m) { m.info.push_back(registry_info(EventRegistryInfo{"v", {}, {}, {}})); }, true},
           {"category", [](Mark& m) { m.category = "x"; }, false},
           {"group", [](Mark& m) { m.group_id = 3; }, false},
           {"description on one", [](Mark& m) { m.description = types::LazyString::new_("d"); }, false},
           {"event id", [](Mark& m) { m.event.meta.id = "e2"; }, false},
       }) {
    Mark other = Mark::new_(event_with("e1", 2000));
    c.change(other);
    EXPECT_EQ(base == other, c.equal) << c.name;
  }
}

TEST(Mark, UserRuleMarksWithTheSameTitleAreEqual) {
  Mark a = Mark::from_user_rules_event(EventUserRuleInfo{"1", "T", 5, "f1"});
  Mark b = Mark::from_user_rules_event(EventUserRuleInfo{"2", "T", 7, "f2"});
  EXPECT_TRUE(a.event_ids.empty());
  ASSERT_EQ(a.info.size(), 1u);
  EXPECT_EQ(serde::to_json(a.info[0]), R"({"user_rule_info":{"event_id":"1","title":"T","severity":5,"filter":"f1"}})");
  EXPECT_TRUE(a == b);
}

TEST(Mark, FreshMarkKeysInOrderAndReadsBack) {
  Mark m = Mark::new_(event_with("e1", 1000, serde::Value::string("grpc:x")));
  std::string json = serde::to_json(m);
  auto tree = serde::parse_json(json);
  ASSERT_TRUE(tree);
  std::vector<std::string> keys;
  for (const auto& member : tree->members) keys.push_back(member.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"struct_version", "event", "external_event", "event_ids", "new",
                                            "host_timestamp", "timestamp", "is_tested"}));
  EXPECT_EQ(tree->find("struct_version")->s, "V10");
  auto back = serde::from_json<Mark>(json);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_TRUE(*back == m);
  EXPECT_TRUE(back->new_flag.get());
}

constexpr const char* kTimes = R"("host_timestamp":{"secs_since_epoch":1,"nanos_since_epoch":0},"timestamp":{"secs_since_epoch":2,"nanos_since_epoch":0})";

TEST(MarkVersions, ReadsAndUpgradesEveryLayout) {
  struct Case {
    std::string name, body;
    void (*check)(const Mark&);
  };
  for (const Case& c : std::initializer_list<Case>{
           {"untagged times only", std::string("{") + kTimes + "}",
            [](const Mark& m) {
              EXPECT_FALSE(m.new_flag.get());
              EXPECT_EQ(m.event.e.kind().value, types::events::kUnknownKind);
            }},
           {"V5 mitre text", std::string(R"({"struct_version":"V5","mitre":"T1,T2","ti_malware_id":"x",)") + kTimes + "}",
            [](const Mark& m) {
              EXPECT_EQ(m.mitre, (std::vector<std::string>{"T1", "T2"}));
              EXPECT_FALSE(m.ti_malware_id);
            }},
           {"V5 mitre empty text", std::string(R"({"struct_version":"V5","mitre":"",)") + kTimes + "}",
            [](const Mark& m) { EXPECT_EQ(m.mitre, (std::vector<std::string>{""})); }},
           {"V5 tag with list mitre reads as current", std::string(R"({"struct_version":"V5","mitre":["T1"],"ti_malware_id":"x",)") + kTimes + "}",
            [](const Mark& m) {
              EXPECT_EQ(m.mitre, (std::vector<std::string>{"T1"}));
              EXPECT_EQ(m.ti_malware_id, "x");
            }},
           {"V8 drops group and tested", std::string(R"({"struct_version":"V8","group_id":7,"is_tested":true,)") + kTimes + "}",
            [](const Mark& m) {
              EXPECT_FALSE(m.group_id);
              EXPECT_FALSE(m.is_tested);
            }},
           {"V10 keeps group and tested", std::string(R"({"struct_version":"V10","group_id":7,"is_tested":true,)") + kTimes + "}",
            [](const Mark& m) {
              EXPECT_EQ(m.group_id, 7u);
              EXPECT_TRUE(m.is_tested);
            }},
           {"V9 windows process", std::string(R"({"struct_version":"V9","process":{"unique_id":"u1"},)") + kTimes + "}",
            [](const Mark& m) {
              ASSERT_TRUE(m.process);
              ASSERT_TRUE(is_windows(*m.process));
              EXPECT_EQ(*windows_unique_id(*m.process), "u1");
            }},
           {"V1 plain new", std::string(R"({"struct_version":"V1","new":true,"mitre":"ignored",)") + kTimes + "}",
            [](const Mark& m) {
              EXPECT_TRUE(m.new_flag.get());
              EXPECT_TRUE(m.mitre.empty());
            }},
       }) {
    auto m = serde::from_json<Mark>(c.body);
    ASSERT_TRUE(m) << c.name << ": " << m.error().message();
    c.check(*m);
  }
}

TEST(MarkVersions, RefusesWhatFitsNoLayout) {
  for (std::string body : {std::string(R"({"host_timestamp":{"secs_since_epoch":1,"nanos_since_epoch":0}})"), std::string("[1]"),
                           std::string(R"({"struct_version":"V10","host_timestamp":1})")}) {
    auto m = serde::from_json<Mark>(body);
    ASSERT_FALSE(m) << body;
    EXPECT_EQ(m.error().message().rfind("data did not match any variant of untagged enum VersionedE", 0), 0u)
        << m.error().message();
  }
}

TEST(MarkInfo, ConversionsFromSharedRecords) {
  types::File win;
  win.path = "C:\\dir\\a.exe";
  win.hash = types::Hash{"m", "s"};
  EventFilesInfo f = files_info_of(win);
  EXPECT_EQ(f.name, "a.exe");
  EXPECT_EQ(f.md5, "m");
  EXPECT_FALSE(f.sha256);
  types::File lin;
  lin.path = "/usr/bin/x";
  EXPECT_EQ(files_info_of(lin).name, "/usr/bin/x");

  types::linux::Process p;
  p.id = 42;
  p.cmdline = "x -y";
  EventProcessInfo pi = process_info_of(linux_process(p));
  EXPECT_EQ(serde::to_json(pi), R"({"cmd":"x -y","pid":42})");
}

}  // namespace
}  // namespace zoral::marks
