#include "plugins/report_file/report_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/serde/json.h"
#include "core/shared/generic_process.h"
#include "plugins/report_file/test_support.h"

namespace zoral::plugins::report_file {
namespace {

using namespace fixtures;  // NOLINT
using types::events::Events;

constexpr std::string_view kInfo =
    R"("info":{"hostname":"host-1","machine_id":"m-1","verdict":true,"timestamp":1700000000,)"
    R"("host_timestamp":1700000001,"pc_start_timestamp":1690000000,"version":"1.0.231","cert_name":"cert-1",)"
    R"("driver_version":"unknown","orvoreg":false,"report_id":"6f1c2a9e-0b5d-4c1e-9a77-2d3f4e5a6b7c"})";

TEST(ReportFileJson, EmptyReportKeepsEveryMemberInOrder) {
  const std::string want = std::string(R"({"platform":"Linux","version":"1.0.0",)") + std::string(kInfo) +
                           R"(,"scores":[],"signatures":[],"processes":[],"iocs":[],"groups":{},"user_rules":[],)"
                           R"("recommendations":[]})";
  EXPECT_EQ(report_file_json(linux_report(empty_linux())), want);
}

// Each row fills one part of an otherwise empty report and names a text the file must hold.
TEST(ReportFileJson, WritesEachPartInItsFixedForm) {
  struct Case {
    std::string name;
    std::function<void(report::LinuxReport&)> fill;
    std::string want;
  };
  const auto scoring = [](std::string name, float score) {
    report::ScoringReport s = report::ScoringReport::new_(std::move(name));
    s.score = score;
    return s;
  };
  for (const Case& c : std::vector<Case>{
           {"bare scoring report",
            [&](auto& r) { r.scores = {scoring("simple", 1.0f)}; },
            R"("scores":[{"name":"simple","score":1.0,"verdict":false,"is_displayed":true,"ml_report":[]}])"},
           {"scoring report with every optional member",
            [&](auto& r) {
              report::ScoringReport s = scoring("user_sigma", 0.25f);
              s.category = "c";
              s.old_score = 49.8f;
              s.old_verdict = false;
              s.user_score = 3.0f;
              s.user_verdict = true;
              s.groups = std::map<std::string, report::ScoringReport>{{"g", scoring("inner", 2.0f)}};
              s.used_processes = std::set<std::string>{"u1"};
              s.alerted_groups = std::map<std::uint64_t, std::set<std::string>>{{7, {"u1"}}};
              s.ml_report = {report::MLReport{"ml", 0.5f, {"f"}, {}, "n"}};
              s.is_user_sigma = true;
              s.consider = false;
              r.scores = {s};
            },
            R"("scores":[{"name":"user_sigma","score":0.25,"verdict":false,"category":"c","old_score":49.8,)"
            R"("old_verdict":false,"user_score":3.0,"user_verdict":true,"groups":{"g":{"name":"inner","score":2.0,)"
            R"("verdict":false,"is_displayed":true,"ml_report":[]}},"used_processes":["u1"],)"
            R"("alerted_groups":{"7":["u1"]},"is_displayed":true,"ml_report":[{"name":"ml","result":0.5,)"
            R"("features":["f"],"missed_features":[],"notes":"n"}],"is_user_sigma":true}])"},
           {"score that is not a number", [&](auto& r) { r.scores = {scoring("s", NAN)}; }, R"("score":null)"},
           {"infinite score", [&](auto& r) { r.scores = {scoring("s", INFINITY)}; }, R"("score":null)"},
           {"score with shortest digits", [&](auto& r) { r.scores = {scoring("s", 50.4f)}; }, R"("score":50.4)"},
           {"signature without guid",
            [&](auto& r) {
              report::SignatureReport s;
              s.name = "sig";
              s.time = {1700000000, 7};
              s.severity = -2;
              s.families = {"fam"};
              r.signatures = {s};
            },
            R"("signatures":[{"name":"sig","marks":[],"time":{"secs_since_epoch":1700000000,)"
            R"("nanos_since_epoch":7},"severity":-2,"description":{"value":null,"args":null,"kwargs":null,)"
            R"("children":null,"__type__":"LazyString"},"displayed":true,"families":["fam"],"ti_malware_id":[],)"
            R"("categories":[],"mitre":[]}])"},
           {"signature with guid",
            [&](auto& r) {
              report::SignatureReport s;
              s.guid = "g-1";
              r.signatures = {s};
            },
            R"("mitre":[],"guid":"g-1"}])"},
           {"mark without optional members",
            [&](auto& r) { r.signatures = {signature_with(event_of(Events{}))}; },
            R"("marks":[{"event":{"meta":{"id":"ev-1","time":{"secs_since_epoch":1700000000,)"
            R"("nanos_since_epoch":5}},"e":"Unknown"},"event_ids":[],"iocs":[],"info":[],"process":null,)"
            R"("time":{"secs_since_epoch":1700000000,"nanos_since_epoch":0},"displayed":true,)"
            R"("is_reserved_group":false,"is_interesting":false}])"},
           {"mark with its optional members",
            [&](auto& r) {
              report::SignatureReport s = signature_with(event_of(Events{}));
              report::MarkReport& m = s.marks[0];
              m.external_event_grpc = "abc";
              m.group_id = 0;
              m.severity = 5;
              m.families = "fam";
              m.mitre = {"T1059"};
              m.description = types::LazyString::new_("x", {"a"});
              m.event_ids = {"ev-1"};
              m.iocs = {types::ioc::Ioc{types::ioc::Ioc::Kind::Md5, "0123"}};
              m.category = "cat";
              m.reason = "why";
              m.is_reserved_group = true;
              r.signatures = {s};
            },
            R"("e":"Unknown"},"external_event_grpc":"abc","group_id":0,"severity":5,"families":"fam",)"
            R"("mitre":["T1059"],"description":{"value":"x","args":["a"],"kwargs":null,"children":null,)"
            R"("__type__":"LazyString"},"event_ids":["ev-1"],"iocs":[{"Md5":"0123"}],"info":[],"process":null,)"
            R"("time":{"secs_since_epoch":1700000000,"nanos_since_epoch":0},"category":"cat","reason":"why",)"
            R"("displayed":true,"is_reserved_group":true,"is_interesting":false}])"},
           {"process of a mark opens with its platform",
            [&](auto& r) {
              report::SignatureReport s = signature_with(event_of(Events{}));
              types::linux::Process p;
              p.unique_id = "u1";
              s.marks[0].process = marks::linux_process(std::move(p));
              r.signatures = {s};
            },
            R"("process":{"platform":"Linux","struct_version":"V1","id":0,"unique_id":"u1",)"},
           {"process of the process list opens with its version",
            [&](auto& r) {
              types::linux::Process p;
              p.unique_id = "u1";
              p.id = 42;
              r.processes = {p};
            },
            R"("processes":[{"struct_version":"V1","id":42,"unique_id":"u1","parent_process_id":0,)"
            R"("is_recursion_notified":false,"injected":false,"alive":)"},
           {"indicator",
            [&](auto& r) { r.iocs = {types::ioc::Ioc{types::ioc::Ioc::Kind::IpAddress, "10.0.0.1"}}; },
            R"("iocs":[{"IpAddress":"10.0.0.1"}])"},
           {"group id as a quoted key",
            [&](auto& r) { r.groups[42].process_uids = {"u1", "u2"}; },
            R"("groups":{"42":{"process_uids":["u1","u2"]}})"},
           {"user rule without texts",
            [&](auto& r) { r.user_rules = {marks::EventUserRuleInfo{"", "", -3, ""}}; },
            R"("user_rules":[{"severity":-3}])"},
           {"user rule",
            [&](auto& r) { r.user_rules = {marks::EventUserRuleInfo{"e", "T", 5, "f"}}; },
            R"("user_rules":[{"event_id":"e","title":"T","severity":5,"filter":"f"}])"},
           {"recommendation with a process",
            [&](auto& r) {
              report::RecommendationReport rec;
              rec.title = "Kill";
              types::ResourceLink link;
              link.v.emplace<1>();
              std::get<1>(link.v).value = types::resource::Process{"/bin/x", "u1", 5};
              rec.resource = link;
              rec.level = types::RecomLevel::High;
              rec.event_ids = {"e"};
              rec.signature_names = {"s"};
              r.recommendations = {rec};
            },
            R"("recommendations":[{"title":"Kill","resource":{"kind":"process","image_path":"/bin/x","uid":"u1",)"
            R"("pid":5},"level":"high","event_ids":["e"],"signature_names":["s"]}])"},
           {"recommendation without a resource",
            [&](auto& r) { r.recommendations = {report::RecommendationReport{"t", std::nullopt, {}, {}, {}}}; },
            R"("recommendations":[{"title":"t","level":"low","event_ids":[],"signature_names":[]}])"},
           {"text escapes",
            [&](auto& r) { r.info.hostname = std::string("a\"b\\c/d\x01\b\t\n\f\r\x7f\xc3\xa9"); },
            "\"hostname\":\"a\\\"b\\\\c/d\\u0001\\b\\t\\n\\f\\r\x7f\xc3\xa9\""},
           {"time before the epoch becomes the epoch",
            [&](auto& r) {
              report::SignatureReport s;
              s.time = {-5, 0};
              r.signatures = {s};
            },
            R"("time":{"secs_since_epoch":0,"nanos_since_epoch":0})"},
       }) {
    report::LinuxReport body = empty_linux();
    c.fill(body);
    const std::string json = report_file_json(linux_report(std::move(body)));
    EXPECT_NE(json.find(c.want), std::string::npos) << c.name << "\n" << json;
    EXPECT_TRUE(serde::parse_json(json)) << c.name;
  }
}

// Event records of the marks, engine kinds and agent events alike.
TEST(ReportFileJson, WritesTheEventOfEachMark) {
  using ::qor::xdr::endpoint::Event;
  Event with_payload;
  with_payload.set_event_id("a-1");
  with_payload.mutable_time()->set_seconds(1704164645);  // 2024-01-02T03:04:05Z
  with_payload.mutable_time()->set_nanos(120000000);
  with_payload.set_event_type(7);
  with_payload.set_cert_name("cert-1");
  with_payload.mutable_data()->mutable_file_write();
  Event whole_seconds;
  whole_seconds.mutable_time()->set_seconds(1704164645);
  whole_seconds.mutable_data();

  struct Case {
    std::string name;
    types::events::Event event;
    std::string want;
  };
  auto parsed = [](std::string_view text) {
    auto e = serde::from_json<Events>(text);
    EXPECT_TRUE(e) << text;
    return event_of(e ? std::move(*e) : Events{});
  };
  types::events::FileCreated created;
  created.file.path = "/x";
  for (const Case& c : std::vector<Case>{
           {"agent event in the engine's message form", proto_event(with_payload),
            R"("e":{"Proto":{"event_id":"a-1","parent_event_id":null,"time":"2024-01-02T03:04:05.120Z",)"
            R"("host":null,"process":null,"event_type":7,"data":{"platform_event":{"FileWrite":{"target":null}}},)"
            R"("source":null,"cert_name":"cert-1"}}})"},
           {"agent event without payload", proto_event(whole_seconds),
            R"("e":{"Proto":{"event_id":"","parent_event_id":null,"time":"2024-01-02T03:04:05Z","host":null,)"
            R"("process":null,"event_type":0,"data":{"platform_event":null},"source":null,"cert_name":""}}})"},
           {"agent event without data", proto_event(Event{}), R"("data":null,"source":null,"cert_name":""}}})"},
           {"file with only a path", event_of(Events::make<11>(created)),
            R"("e":{"FileCreated":{"file":{"path":"/x"},"is_dir":false}}})"},
           {"no kind", event_of(Events{}), R"("e":"Unknown"})"},
           {"WMI activity under its tag", parsed(R"({"WmiQuery":{"event_id":"e","query":"q"}})"),
            R"("e":{"WmiQuery":{"event_id":"e","query":"q"}}})"},
       }) {
    report::LinuxReport body = empty_linux();
    body.signatures = {signature_with(c.event)};
    const std::string json = report_file_json(linux_report(std::move(body)));
    EXPECT_NE(json.find(c.want), std::string::npos) << c.name << "\n" << json;
    EXPECT_TRUE(serde::parse_json(json)) << c.name;
  }
}

TEST(ReportFileJson, ReplacesEveryAgentEventInOrder) {
  using ::qor::xdr::endpoint::Event;
  report::LinuxReport body = empty_linux();
  for (std::string id : {"a", "b"}) {
    report::SignatureReport s;
    for (std::string suffix : {"1", "2"}) {
      Event agent;
      agent.set_event_id(id + suffix);
      report::MarkReport m;
      m.event = proto_event(agent);
      s.marks.push_back(std::move(m));
    }
    // A mark of another kind between agent events.
    report::MarkReport other;
    other.event = event_of(Events{});
    s.marks.insert(s.marks.begin() + 1, std::move(other));
    body.signatures.push_back(std::move(s));
  }
  const std::string json = report_file_json(linux_report(std::move(body)));
  std::size_t at = 0;
  for (std::string_view id : {"a1", "a2", "b1", "b2"}) {
    const std::string want = R"({"Proto":{"event_id":")" + std::string(id) + R"(","parent_event_id":null,"time":null,)";
    const std::size_t found = json.find(want, at);
    ASSERT_NE(found, std::string::npos) << id << "\n" << json;
    at = found + 1;
  }
  EXPECT_TRUE(serde::parse_json(json));
}

}  // namespace
}  // namespace zoral::plugins::report_file
