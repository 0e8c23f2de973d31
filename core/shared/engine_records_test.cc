// Table tests of the audit, file-verdict, recommendation, scheduled-task and
// generic process records: written forms, reading (also as buffered content),
// schemas, Sigma views and lenses, debug texts.
#include <gtest/gtest.h>

#include "core/shared/audit.h"
#include "core/shared/generic_process.h"
#include "core/shared/recommendation.h"
#include "core/shared/solvane.h"
#include "core/shared/tasks.h"

namespace zoral::types {
namespace {

using serde::from_json;
using serde::to_json;

template <class T>
std::string read_back(std::string_view text) {
  auto r = from_json<T>(text);
  if (!r) return "error: " + r.error().message();
  auto b = serde::from_buffered<T>(*serde::parse_json(text));
  if (!b || to_json(*b) != to_json(*r)) return "buffered differs";
  return to_json(*r);
}

template <class T>
std::string lens(std::string_view text, std::vector<std::size_t> path) {
  auto r = from_json<T>(text);
  if (!r) return "error: " + r.error().message();
  auto v = serde::Codec<T>::lens(*r, path);
  switch (v.kind()) {
    case sigma::RuntimeValue::Kind::Missing: return "none";
    case sigma::RuntimeValue::Kind::String: return "text " + std::string(v.as_string());
    default: return "int " + std::to_string(v.as_int());
  }
}

template <class T>
std::string schema_of() { return to_json(serde::root_schema_for<T>()); }

TEST(AuditRecords, ReadAndWrite) {
  struct C { std::string_view type, input, result; };
  auto run = [](const C& c) {
    if (c.type == "log") return read_back<AuditLogData>(c.input);
    if (c.type == "account") return read_back<AuditAccountOperationData>(c.input);
    if (c.type == "authtok") return read_back<AuditAuthtokOperationData>(c.input);
    return read_back<AuditServiceOperationData>(c.input);
  };
  for (const C& c : std::initializer_list<C>{
           {"log", "{}", R"({"file":{}})"},
           {"log", "[]", R"({"file":{}})"},
           {"log", R"({"pid":5})", R"({"pid":5,"file":{}})"},
           {"log", R"({"Pid":5})", R"({"file":{}})"},
           {"log", R"({"session_id":-1})", R"({"session_id":-1,"file":{}})"},
           {"log", R"({"pid":1,"pid":2})", "error: duplicate field `pid` at line 1 column 14"},
           {"log", "5", "error: invalid type: integer `5`, expected struct AuditLogData at line 1 column 1"},
           {"account", "[]", "{}"},
           {"account", R"({"user_id":7,"account":"bob"})", R"({"account":"bob","user_id":7})"},
           {"account", R"("x")", "error: invalid type: string \"x\", expected struct AuditAccountOperationData at line 1 column 3"},
           {"authtok", R"({"address":"10.0.0.1","grantors":"pam_unix"})", R"({"grantors":"pam_unix","address":"10.0.0.1"})"},
           {"service", "{}", "{}"},
           {"service", R"({"audit_log":{"user_name":"root"}})", R"({"audit_log":{"user_name":"root","file":{}}})"},
       }) {
    EXPECT_EQ(run(c), c.result) << c.type << " " << c.input;
  }
}

TEST(AuditRecords, SigmaLens) {
  struct C { std::string_view type, input; std::vector<std::size_t> path; std::string_view result; };
  for (const C& c : std::initializer_list<C>{
           {"service", R"({"audit_log":{"user_name":"root"}})", {5, 6}, "text root"},
           {"service", R"({"audit_log":{"user_name":"root"}})", {5}, "none"},
           {"log", "{}", {2}, "none"},
           {"log", R"({"session_id":-1})", {2}, "int -1"},
           {"log", R"({"session_id":3})", {2, 0}, "none"},
           {"log", R"({"file":{"path":"/bin/su"}})", {8, 1}, "text /bin/su"},
           {"log", R"({"file":{"path":"/bin/su"}})", {9}, "none"},
           {"account", R"({"user_id":1000})", {4}, "int 1000"},
           {"account", R"({"user_id":1000})", {7}, "none"},
       }) {
    std::string got = c.type == "service" ? lens<AuditServiceOperationData>(c.input, c.path)
                      : c.type == "log"   ? lens<AuditLogData>(c.input, c.path)
                                          : lens<AuditAccountOperationData>(c.input, c.path);
    EXPECT_EQ(got, c.result) << c.type << " " << c.input;
  }
  sigma::SigmaFields f = serde::Codec<AuditLogData>::export_fields();
  EXPECT_EQ(f.size(), 9u);
}

TEST(AuditRecords, Schema) {
  auto doc = serde::root_schema_for<AuditLogData>();
  const serde::Value* file = doc.find("properties")->find("file");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(to_json(*file), R"({"description":"Info about process paths","default":{},"$ref":"#/definitions/File"})");
  EXPECT_EQ(to_json(*doc.find("properties")->find("pid")),
            R"({"description":"Process id which triggered log","type":["integer","null"],"format":"int64"})");
  EXPECT_EQ(doc.find("required"), nullptr);
}

TEST(SolvaneRecords, ReadAndWrite) {
  struct C { std::string_view type, input, result; };
  auto run = [](const C& c) {
    if (c.type == "file") return read_back<SolvaneFile>(c.input);
    if (c.type == "report") return read_back<SolvaneFileVerdictReport>(c.input);
    return read_back<SolvaneVerdictReport>(c.input);
  };
  for (const C& c : std::initializer_list<C>{
           {"file", "{}", R"({"hash":{}})"},
           {"file", "[]", R"({"hash":{}})"},
           {"file", R"({"path":"/a","hash":{"sha1":"aa"}})", R"({"path":"/a","hash":{"sha1":"aa"}})"},
           {"report", R"({"verdict":"delete"})", R"({"verdict":"delete"})"},
           {"report", R"({"path":"/tmp/a"})", "error: missing field `verdict` at line 1 column 17"},
           {"report", R"({"verdict":"Upload"})", "error: unknown variant `Upload`, expected `upload` or `delete` at line 1 column 19"},
           {"report", R"(["m"])", "error: invalid length 1, expected struct SolvaneFileVerdictReport with 4 elements at line 1 column 5"},
           {"report", R"(["m","/p","ab","upload"])", R"({"machine_id":"m","path":"/p","sha1":"ab","verdict":"upload"})"},
           {"queue", R"("Dummy")", R"("Dummy")"},
           {"queue", R"({"FileVerdict":{"verdict":"upload"}})", R"({"FileVerdict":{"verdict":"upload"}})"},
           {"queue", R"("Other")", "error: unknown variant `Other`, expected `FileVerdict` or `Dummy` at line 1 column 7"},
       }) {
    EXPECT_EQ(run(c), c.result) << c.type << " " << c.input;
  }
  EXPECT_EQ(lens<SolvaneFile>(R"({"hash":{"sha1":"s"}})", {1, 1}), "text s");
  EXPECT_EQ(lens<SolvaneFile>(R"({"hash":{"sha1":"s"}})", {1}), "none");
  EXPECT_EQ(lens<SolvaneFile>(R"({"path":"/p"})", {0, 0}), "none");
  EXPECT_EQ(serde::debug(SolvaneFileVerdict::Delete), "Delete");
}

TEST(SolvaneRecords, Schemas) {
  EXPECT_EQ(schema_of<SolvaneFileVerdict>(),
            R"({"$schema":"https://json-schema.org/draft/2019-09/schema","title":"SolvaneFileVerdict","enum":["upload","delete"]})");
  auto report = serde::root_schema_for<SolvaneFileVerdictReport>();
  EXPECT_EQ(to_json(*report.find("required")), R"(["verdict"])");
  auto queue = serde::root_schema_for<SolvaneVerdictReport>();
  EXPECT_EQ(to_json(*queue.find("anyOf")),
            R"([{"enum":["Dummy"]},{"type":"object","required":["FileVerdict"],"properties":{"FileVerdict":{"$ref":"#/definitions/SolvaneFileVerdictReport"}}}])");
  auto counter = serde::root_schema_for<AwaitRequestsCounter>();
  EXPECT_EQ(counter.find("description")->s, "Await requests counter;");
  EXPECT_EQ(to_json(*counter.find("additionalProperties")),
            R"({"type":"object","additionalProperties":{"type":"integer","format":"uint64","minimum":0.0}})");
}

TEST(AwaitRequestsCounter, AddsAndMerges) {
  AwaitRequestsCounter c;
  EXPECT_EQ(c.add_requests_counter("a", "b", 2), 2u);
  EXPECT_EQ(c.add_requests_counter("a", "b", 3), 5u);
  EXPECT_EQ(c.add_requests_counter("a", "c", 0), 0u);
  EXPECT_EQ(c.table().at("a").count("c"), 1u);

  auto counter = [](std::string_view text) { return *from_json<AwaitRequestsCounter>(text); };
  auto sorted = [](const AwaitRequestsCounter& x) { return to_json(serde::to_value(x)); };
  struct C { std::string_view into, from, result; };
  for (const C& m : std::initializer_list<C>{
           {R"({"a":{"b":2,"c":1},"d":{}})", R"({"a":{"b":1}})", R"({"a":{"b":3,"c":1},"d":{}})"},
           {R"({"a":{"b":2}})", "{}", R"({"a":{"b":2}})"},
           {R"({"a":{"b":2}})", R"({"x":{}})", R"({"a":{"b":2}})"},
       }) {
    AwaitRequestsCounter into = counter(m.into);
    into.merge_with(counter(m.from));
    EXPECT_EQ(sorted(into), m.result) << m.into << " + " << m.from;
  }
  c.clear();
  EXPECT_EQ(to_json(c), "{}");
}

TEST(Recommendations, ReadAndWrite) {
  struct C { std::string_view input, result; };
  for (const C& c : std::initializer_list<C>{
           {R"({"title":"A"})", R"({"title":"A"})"},
           {R"({"title":"B","resource":{"path":"/tmp/x","kind":"file"}})", R"({"title":"B","resource":{"kind":"file","path":"/tmp/x"}})"},
           {R"({"title":"C","resource":{"kind":"process","image_path":"/bin/sh","uid":"0","pid":4}})",
            R"({"title":"C","resource":{"kind":"process","image_path":"/bin/sh","uid":"0","pid":4}})"},
           {R"({"title":"D","resource":{"kind":"Process","image_path":"/bin/sh"}})",
            "error: unknown variant `Process`, expected one of `file`, `process`, `registry` at line 1 column 41"},
           {R"({"title":"E","resource":{"kind":"process","image_path":"/bin/sh","uid":"0"}})",
            "error: missing field `pid` at line 1 column 75"},
           {R"({"title":"F","resource":{"kind":"process","image_path":"/bin/sh","uid":"0","pid":-1}})",
            "error: invalid value: integer `-1`, expected u64 at line 1 column 83"},
           {R"({"title":"G","resource":{"path":"/x"}})", "error: missing field `kind` at line 1 column 37"},
           {R"({"resource":{"kind":"registry","key":"HKLM"}})", "error: missing field `title` at line 1 column 45"},
           {R"(["T"])", "error: invalid length 1, expected struct Recommendation with 2 elements at line 1 column 5"},
       }) {
    EXPECT_EQ(read_back<Recommendation>(c.input), c.result) << c.input;
  }
  EXPECT_EQ(read_back<RecomLevel>(R"("Medium")"), "error: unknown variant `Medium`, expected one of `low`, `medium`, `high` at line 1 column 8");
  EXPECT_EQ(schema_of<RecomLevel>(),
            R"({"$schema":"https://json-schema.org/draft/2019-09/schema","title":"RecomLevel","description":"Recommendation Level","enum":["low","medium","high"]})");
}

TEST(Recommendations, TableKeysAndMerging) {
  auto rec = [](std::string_view text) { return *from_json<Recommendation>(text); };
  serde::Hash<Recommendation> hash;
  serde::Equal<Recommendation> eq;
  Recommendation bare = rec(R"({"title":"T"})");
  Recommendation file1 = rec(R"({"title":"T","resource":{"kind":"file","path":"/x"}})");
  Recommendation file2 = rec(R"({"resource":{"path":"/x","kind":"file"},"title":"T"})");
  EXPECT_FALSE(eq(bare, file1));
  EXPECT_TRUE(eq(file1, file2));
  EXPECT_EQ(hash(file1), hash(file2));

  RecommendationSources low{RecomLevel::Low, {"e1"}, {"s1"}};
  low.add_from(RecommendationSources{RecomLevel::High, {"e2"}, {"s1"}});
  EXPECT_EQ(low.level, RecomLevel::High);
  EXPECT_EQ(low.event_ids, (std::unordered_set<std::string>{"e1", "e2"}));
  EXPECT_EQ(low.signature_names, (std::unordered_set<std::string>{"s1"}));
  RecommendationSources medium{RecomLevel::Medium, {}, {}};
  medium.add_from(RecommendationSources{RecomLevel::Low, {}, {}});
  EXPECT_EQ(medium.level, RecomLevel::Medium);
  auto sources = serde::root_schema_for<RecommendationSources>();
  EXPECT_EQ(to_json(*sources.find("required")), R"(["event_ids","level","signature_names"])");
}

TEST(TaskRecords, ReadAndWrite) {
  struct C { std::string_view type, input, result; };
  auto run = [](const C& c) {
    if (c.type == "cmdline") return read_back<tasks::Cmdline>(c.input);
    if (c.type == "logon") return read_back<tasks::LogonStruct>(c.input);
    if (c.type == "time") return read_back<tasks::TimeStruct>(c.input);
    if (c.type == "period") return read_back<tasks::CalendarPeriod>(c.input);
    return read_back<tasks::Trigger>(c.input);
  };
  for (const C& c : std::initializer_list<C>{
           {"cmdline", "{}", "{}"},
           {"cmdline", R"({"binary":"a.exe","junk":1})", R"({"binary":"a.exe"})"},
           {"logon", "{}", R"({"enabled":false})"},
           {"logon", R"({"enabled":"yes"})", "error: invalid type: string \"yes\", expected a boolean at line 1 column 16"},
           {"time", R"({"interval":{"secs":90,"nanos":500000000}})", R"({"enabled":false,"interval":{"secs":90,"nanos":500000000}})"},
           {"time", R"({"interval":null,"enabled":true})", R"({"enabled":true})"},
           {"trigger", R"({"BootTrigger":true})", R"({"BootTrigger":true})"},
           {"trigger", R"("BootTrigger")", "error: invalid type: unit variant, expected newtype variant at line 1 column 13"},
           {"trigger", R"({"bootTrigger":true})",
            "error: unknown variant `bootTrigger`, expected one of `LogonTrigger`, `BootTrigger`, `TimeTrigger`, `CalendarTrigger`, `IdleTrigger`, `EventTrigger` at line 1 column 14"},
           {"trigger", R"({"BootTrigger":true,"IdleTrigger":false})", "error: expected value at line 1 column 19"},
           {"trigger", R"({"TimeTrigger":{"enabled":true,"start":"2024"}})", R"({"TimeTrigger":{"enabled":true,"start":"2024"}})"},
           {"trigger", R"({"CalendarTrigger":{"period":"Weeks"}})", R"({"CalendarTrigger":{"enabled":false,"period":"Weeks"}})"},
           {"period", R"({"Days":3})", R"({"Days":3})"},
           {"period", R"("Days")", "error: invalid type: unit variant, expected newtype variant at line 1 column 6"},
       }) {
    EXPECT_EQ(run(c), c.result) << c.type << " " << c.input;
  }
  EXPECT_EQ(serde::debug(*from_json<tasks::Trigger>(R"({"LogonTrigger":{"enabled":true}})")),
            R"(LogonTrigger(LogonStruct { enabled: true, user_id: "" }))");
  EXPECT_EQ(serde::debug(*from_json<tasks::CalendarPeriod>(R"("Months")")), "Months");
  EXPECT_EQ(lens<tasks::Cmdline>(R"({"args":["x"]})", {0}), "text ");
  EXPECT_EQ(lens<tasks::Cmdline>(R"({"args":["x"]})", {1}), "none");
}

TEST(TaskRecords, Schemas) {
  auto period = serde::root_schema_for<tasks::CalendarPeriod>();
  EXPECT_EQ(to_json(*period.find("anyOf")),
            R"([{"enum":["Weeks","Months"]},{"type":"object","required":["Days"],"properties":{"Days":{"type":"integer","format":"uint64","minimum":0.0}}}])");
  auto time = serde::root_schema_for<tasks::TimeStruct>();
  EXPECT_EQ(to_json(*time.find("properties")),
            R"({"enabled":{"default":false,"type":"boolean"},"interval":{"anyOf":[{"$ref":"#/definitions/Duration"},{"type":"null"}]},"start":{"type":["string","null"]}})");
  sigma::SigmaFields f = serde::Codec<tasks::Cmdline>::export_fields();
  EXPECT_EQ(f.size(), 2u);
}

TEST(GenericProcess, PlatformTag) {
  struct C { std::string_view input, result; };
  for (const C& c : std::initializer_list<C>{
           {R"({"platform":"Linux","struct_version":"V1","id":5})",
            R"({"platform":"Linux","struct_version":"V1","id":5,"injected":false,"alive":false,"group_id":0,"session_id":0,"parent_process_id":0,"is_recursion_notified":false})"},
           {R"({"id":5,"platform":"Linux"})", "error: missing field `struct_version` at line 1 column 27"},
           {R"({"id":5,"platform":"Windows"})", R"({"platform":"Windows","id":5})"},
           {R"({"id":5})", "error: missing field `platform` at line 1 column 8"},
           {"3", "error: invalid type: integer `3`, expected internally tagged enum GenericProcess at line 1 column 1"},
       }) {
    std::string got = read_back<GenericProcess>(c.input);
    if (c.result.find("\"Linux\"") != std::string_view::npos) {
      auto p = from_json<GenericProcess>(c.input);
      ASSERT_TRUE(p);
      EXPECT_EQ(std::get<1>(p->v).value.id, 5u);
      EXPECT_EQ(read_back<GenericProcess>(got), got);
    } else {
      EXPECT_EQ(got, c.result) << c.input;
    }
  }
  auto mac = from_json<GenericProcess>(R"({"platform":"Macos","struct_version":"V1","id":5})");
  ASSERT_TRUE(mac);
  EXPECT_EQ(mac->index(), 2u);
  auto doc = serde::root_schema_for<GenericProcess>();
  EXPECT_EQ(doc.find("title")->s, "GenericProcess_for_Process_and_Process_and_Process");
  const serde::Value& linux_alt = doc.find("anyOf")->items[1];
  EXPECT_EQ(to_json(*linux_alt.find("properties")->find("platform")), R"({"type":"string","enum":["Linux"]})");
  EXPECT_EQ(linux_alt.find("$ref"), nullptr);
  EXPECT_NE(linux_alt.find("properties")->find("cmdline"), nullptr);
}

}  // namespace
}  // namespace zoral::types
