#include "core/report/report.h"

#include <gtest/gtest.h>

#include "core/report/build.h"

namespace zoral::report {
namespace {

using types::linux::Process;

Process proc(std::string uid, std::optional<std::string> parent) {
  Process p;
  p.unique_id = std::move(uid);
  p.parent_process_unique_id = std::move(parent);
  return p;
}

ScoringReport score(std::string name, bool consider, bool verdict, std::optional<bool> user_verdict = {}) {
  ScoringReport s = ScoringReport::new_(std::move(name));
  s.consider = consider;
  s.verdict = verdict;
  s.user_verdict = user_verdict;
  return s;
}

TEST(ReportJson, SmallRecordsWrittenInTheirFixedForms) {
  ScoringReport nan = ScoringReport::new_("x");
  nan.score = NAN;
  ScoringReport extreme = ScoringReport::new_("e");
  extreme.score = 1e20F;
  extreme.old_score = 1e-7F;
  extreme.user_score = 0.3F;
  ScoringReport plain = ScoringReport::new_("p");
  plain.score = 0.25F;
  plain.old_score = 1.0F;
  plain.user_score = 16777216.0F;
  ScoringReport sigma = ScoringReport::new_("u");
  sigma.is_user_sigma = true;
  sigma.consider = false;
  struct Case {
    std::string name, got, want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"new scoring", serde::to_json(ScoringReport::new_("simple")),
            R"({"name":"simple","score":0.0,"verdict":false,"is_displayed":true,"ml_report":[]})"},
           {"non-finite score", serde::to_json(nan),
            R"({"name":"x","score":null,"verdict":false,"is_displayed":true,"ml_report":[]})"},
           {"scores with an exponent", serde::to_json(extreme),
            R"({"name":"e","score":1e20,"verdict":false,"old_score":1e-7,"user_score":0.3,"is_displayed":true,)"
            R"("ml_report":[]})"},
           {"plain scores", serde::to_json(plain),
            R"({"name":"p","score":0.25,"verdict":false,"old_score":1.0,"user_score":16777216.0,"is_displayed":true,)"
            R"("ml_report":[]})"},
           {"user sigma", serde::to_json(sigma),
            R"({"name":"u","score":0.0,"verdict":false,"is_displayed":true,"ml_report":[],"is_user_sigma":true})"},
           {"empty group", serde::to_json(GroupReport{}), "{}"},
           {"group", serde::to_json(GroupReport{{"a"}}), R"({"process_uids":["a"]})"},
       }) {
    EXPECT_EQ(c.got, c.want) << c.name;
  }
}

TEST(ReportJson, MarkReportLeavesOutAbsentMembersButWritesNullProcess) {
  marks::Mark mark = marks::Mark::new_(types::events::Event{});
  MarkReport r = MarkReport::from(mark);
  const std::string json = serde::to_json(r);
  EXPECT_NE(json.find(R"("process":null)"), std::string::npos) << json;
  for (std::string_view absent : {"external_event", "group_id", "\"severity\"", "families", "ti_malware_id",
                                  "\"description\"", "category", "reason", "mitre", "\"new\"", "is_reported"})
    EXPECT_EQ(json.find(absent), std::string::npos) << absent << " in " << json;
  EXPECT_NE(json.find(R"("displayed":true,"is_reserved_group":false,"is_interesting":false)"), std::string::npos);
}

TEST(MarkReport, ExternalEventAndGroupRules) {
  struct Case {
    std::string name;
    std::optional<serde::Value> external;
    std::optional<std::uint64_t> group;
    std::optional<std::string> grpc;
    bool keeps_external, reserved;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"grpc payload", serde::Value::string("grpc:abc"), 0, "abc", false, true},
           {"grpc alone", serde::Value::string("grpc:"), 5, "", false, false},
           {"no colon", serde::Value::string("grpc"), std::nullopt, std::nullopt, true, false},
           {"not a string", serde::Value::unsigned_(7), std::nullopt, std::nullopt, true, false},
       }) {
    marks::Mark m = marks::Mark::new_(types::events::Event{});
    if (c.external) m.external_event = marks::JsonValue{*c.external};
    m.group_id = c.group;
    MarkReport r = MarkReport::from(m);
    EXPECT_EQ(r.external_event_grpc, c.grpc) << c.name;
    EXPECT_EQ(r.external_event.has_value(), c.keeps_external) << c.name;
    EXPECT_EQ(r.is_reserved_group, c.reserved) << c.name;
    NewMarkReport n = NewMarkReport::new_(m, {}, "sig", 35, {}, {}, {}, {}, HostRef{"m1"});
    EXPECT_EQ(n.ExternalEventGrpc, c.grpc) << c.name;
    EXPECT_FALSE(n.ExternalEvent.has_value()) << c.name;  // the event itself carries none
  }
}

TEST(NewMarkReport, RoundTripsAndNamesItsTypeInErrors) {
  marks::Mark m = marks::Mark::new_(types::events::Event{});
  m.severity = 4;
  NewMarkReport n = NewMarkReport::new_(m, types::LazyString::new_("d"), "sig", 35, {"f"}, {}, {}, {"T1"}, HostRef{"m1"});
  const std::string json = serde::to_json(n);
  auto back = serde::from_json<NewMarkReport>(json);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(serde::to_json(*back), json);
  EXPECT_EQ(back->MachineId, "m1");
  EXPECT_EQ(back->MarkSeverity, 4);
  auto bad = serde::from_json<NewMarkReport>("\"x\"");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message().find("struct NewMarkReport"), std::string::npos) << bad.error().message();
}

TEST(ReportBuild, EmptyLinuxReportCarriesAllMembers) {
  Report r = new_for_linux(LinuxHost{}, {}, {});
  const std::string json = serde::to_json(r);
  EXPECT_EQ(json.rfind(R"({"platform":"Linux","version":"1.0.0","info":{)", 0), 0u) << json;
  for (std::string_view tail : {R"("scores":[],"signatures":[],"processes":[],"iocs":[],"groups":{},"user_rules":[],"recommendations":[]})"})
    EXPECT_NE(json.find(tail), std::string::npos) << json;
  EXPECT_EQ(r.info().version, "1.0.231");
  EXPECT_EQ(r.info().driver_version, "unknown");
  EXPECT_FALSE(r.info().verdict);
  EXPECT_EQ(r.info().report_id.size(), 36u);
  EXPECT_NE(r.info().report_id, new_for_linux(LinuxHost{}, {}, {}).info().report_id);
}

TEST(ReportBuild, VerdictNeedsAConsideredScore) {
  struct Case {
    std::string name;
    std::vector<ScoringReport> scores;
    bool verdict;
  };
  for (Case& c : std::vector<Case>{
           {"none", {}, false},
           {"not considered", {score("a", false, true)}, false},
           {"user verdict", {score("a", true, false, true)}, true},
           {"verdict", {score("a", true, true)}, true},
       }) {
    EXPECT_EQ(new_for_linux(LinuxHost{}, std::move(c.scores), {}).info().verdict, c.verdict) << c.name;
  }
}

// A chain of 60 processes whose last one is used: top-down only the last 8 get the tag, bottom-up all.
TEST(ReportBuild, SixtyProcessChain) {
  for (bool top_down : {true, false}) {
    LinuxHost host;
    for (int i = 0; i < 60; ++i)
      host.processes.push_back(proc("p" + std::to_string(i), i ? std::optional("p" + std::to_string(i - 1)) : std::nullopt));
    if (!top_down) std::reverse(host.processes.begin(), host.processes.end());
    ScoringReport used = score("s", true, false);
    used.used_processes = std::set<std::string>{"p59"};
    Report r = new_for_linux(std::move(host), {used}, {});
    int tagged = 0, first_tagged = -1;
    for (const Process& p : r.linux_report()->processes) {
      const bool has = p.tags && p.tags->count("useful");
      if (has) {
        ++tagged;
        int n = std::stoi(p.unique_id.substr(1));
        if (first_tagged < 0 || n < first_tagged) first_tagged = n;
      }
      EXPECT_TRUE(p.display.has_value());
      EXPECT_FALSE(p.environment.has_value());
    }
    EXPECT_EQ(tagged, top_down ? 8 : 60) << top_down;
    EXPECT_EQ(first_tagged, top_down ? 52 : 0) << top_down;
  }
}

TEST(ReportBuild, DisplayFollowsMarkedProcessesOfSignaturesWithSeverity) {
  for (int severity : {0, 10}) {
    LinuxHost host;
    host.processes = {proc("root", std::nullopt), proc("child", "root"), proc("other", std::nullopt)};
    SignatureReport s;
    s.severity = severity;
    MarkReport m;
    m.process = marks::linux_process(proc("child", "root"));
    s.marks.push_back(m);
    Report r = new_for_linux(std::move(host), {}, {s});
    std::map<std::string, bool> shown;
    for (const Process& p : r.linux_report()->processes) shown[p.unique_id] = *p.display;
    EXPECT_EQ(shown["root"], severity != 0);
    EXPECT_EQ(shown["child"], severity != 0);
    EXPECT_FALSE(shown["other"]);
  }
}

TEST(ReportBuild, MergesRecommendationsAndIndicators) {
  types::Recommendation rec{"Kill it", std::nullopt};
  auto sig = [&](std::string name, types::RecomLevel level, std::string event) {
    SignatureReport s;
    s.name = name;
    types::RecommendationSources src;
    src.level = level;
    src.event_ids = {event};
    src.signature_names = {name};
    s.recommendations.emplace(rec, src);
    MarkReport m;
    m.iocs = {Ioc{Ioc::Kind::Domain, "evil.example"}};
    s.marks.push_back(m);
    return s;
  };
  Report r = new_for_linux(LinuxHost{}, {},
                           {sig("a", types::RecomLevel::Low, "e1"), sig("b", types::RecomLevel::Medium, "e2")});
  const LinuxReport& l = *r.linux_report();
  ASSERT_EQ(l.recommendations.size(), 1u);
  EXPECT_EQ(l.recommendations[0].level, types::RecomLevel::Medium);
  EXPECT_EQ(l.recommendations[0].event_ids, (std::set<std::string>{"e1", "e2"}));
  EXPECT_EQ(l.recommendations[0].signature_names, (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(l.iocs.size(), 1u);
  EXPECT_EQ(serde::to_json(l.recommendations[0]),
            R"({"title":"Kill it","level":"medium","event_ids":["e1","e2"],"signature_names":["a","b"]})");
}

TEST(ReportBuild, UserRulesNewestFirstSkippingEmptyInfo) {
  marks::Mark a = marks::Mark::from_user_rules_event(marks::EventUserRuleInfo{"1", "A", 5, "f"});
  marks::Mark b = marks::Mark::from_user_rules_event(marks::EventUserRuleInfo{"2", "B", 5, "f"});
  marks::Mark empty = marks::Mark::new_(types::events::Event{});
  LinuxHost host;
  host.user_marks = {&b, &empty, &a};
  Report r = new_for_linux(std::move(host), {}, {});
  ASSERT_EQ(r.linux_report()->user_rules.size(), 2u);
  EXPECT_EQ(r.linux_report()->user_rules[0].title, "B");
}

TEST(WindowsReport, DisplayedFlagAndGroups) {
  struct Case {
    std::string name;
    std::vector<ScoringReport> scores;
    bool displayed;
  };
  ScoringReport custom = score("custom_ng", true, true);
  custom.is_displayed = false;
  for (Case& c : std::vector<Case>{
           {"none", {}, true},
           {"custom hides", {score("simple", true, false), custom}, false},
           {"simple_ng wins", {score("simple", true, false), custom, score("simple_ng", true, true)}, true},
           {"custom without verdict", {score("custom_ng", true, false)}, true},
       }) {
    WindowsHost host;
    host.processes_by_group[7] = {"u"};
    host.common_groups = {7};
    host.ignored_groups = {7};
    Report r = new_for_windows(std::move(host), std::move(c.scores), {}, std::nullopt);
    const WindowsReport& w = *r.windows_report();
    EXPECT_EQ(w.is_displayed, c.displayed) << c.name;
    EXPECT_FALSE(w.is_artificial);
    EXPECT_TRUE(w.alerted_groups.empty());
    const WindowsGroupReport& g = w.groups.at(7);
    EXPECT_TRUE(g.is_common && g.is_ignored);
    EXPECT_FALSE(g.is_exclusive || g.is_ascetic || g.is_qor);
  }
}

TEST(ReportSchema, TitlesAndShape) {
  const std::string mark = generate_json_schema_for_mark();
  const std::string report = generate_json_schema_for_report();
  EXPECT_NE(mark.find("\n  \"title\": \"NewMarkReport\""), std::string::npos) << mark.substr(0, 400);
  EXPECT_NE(report.find("\"title\": \"Report\""), std::string::npos);
  EXPECT_NE(report.find("\"anyOf\""), std::string::npos);
  EXPECT_NE(report.find("\"writeOnly\": true"), std::string::npos);
  EXPECT_NE(generate_json_schema_for_events().find("\"title\": \"Events\""), std::string::npos);
}

}  // namespace
}  // namespace zoral::report
