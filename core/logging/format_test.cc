#include "core/logging/format.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace zoral::logging {
namespace {

using std::chrono::system_clock;

// 2024-05-01 12:34:56.000789 UTC
system_clock::time_point fixed_time() {
  return system_clock::time_point(std::chrono::seconds(1714566896)) + std::chrono::microseconds(789);
}

Event make(Level level, std::vector<Field> fields) {
  Event e;
  e.level = level;
  e.module_path = "server::unix_server";
  e.fields = std::move(fields);
  return e;
}

TEST(Threshold, VerbositySelectsLevel) {
  EXPECT_FALSE(threshold_for(0).has_value());
  EXPECT_EQ(threshold_for(1), Level::Error);
  EXPECT_EQ(threshold_for(3), Level::Info);
  EXPECT_EQ(threshold_for(5), Level::Trace);
  EXPECT_EQ(threshold_for(200), Level::Trace);
  EXPECT_TRUE(passes(Level::Warn, Level::Info));
  EXPECT_FALSE(passes(Level::Debug, Level::Info));
  EXPECT_FALSE(passes(Level::Error, std::nullopt));
}

TEST(TextLine, Format) {
  std::vector<SpanData> spans = {{"host", {{"machine_id", "m1", true}}}, {"batch", {}}};
  struct Case {
    Event event;
    std::string line;
  };
  Event spanned = make(Level::Info, {{"message", "hello", true}});
  spanned.spans = &spans;
  for (const Case& c : std::vector<Case>{
           {make(Level::Info, {{"message", "hello", true}, {"count", "3", false}}),
            "2024-05-01T12:34:56.000789Z  INFO hello count=3\n"},
           {make(Level::Warn, {{"message", "a\nb", true}}), "2024-05-01T12:34:56.000789Z  WARN a\nb\n"},
           {make(Level::Error, {{"message", "m", true}, {"path", "/x", true}, {"r#type", "1", false}}),
            "2024-05-01T12:34:56.000789Z ERROR m path=\"/x\" type=1\n"},
           {make(Level::Debug, {{"message", "bridged", true}, {"log.target", "t", true}, {"log.line", "3", false}}),
            "2024-05-01T12:34:56.000789Z DEBUG bridged\n"},
           {make(Level::Trace, {{"count", "3", false}}), "2024-05-01T12:34:56.000789Z TRACE count=3\n"},
           {spanned, "2024-05-01T12:34:56.000789Z  INFO host{machine_id=\"m1\"}:batch: hello\n"},
       }) {
    EXPECT_EQ(format_text_line(c.event, fixed_time()), c.line);
  }
}

TEST(JsonRecord, KeysInOrder) {
  struct Case {
    Event event;
    std::string record;
  };
  Event no_module = make(Level::Trace, {});
  no_module.module_path = "";
  for (const Case& c : std::vector<Case>{
           {make(Level::Info, {{"message", "hello", true}, {"count", "3", false}}),
            R"({"ts":"2024-05-01 12:34:56","levelname":"INFO","levelno":3,"fingerprint":"","msg":"hello","name":"server::unix_server","version":"1.0.231"})"},
           {make(Level::Warn, {{"message", "a\nb\t\"q\"\\ \x01 é", true}}),
            "{\"ts\":\"2024-05-01 12:34:56\",\"levelname\":\"WARNING\",\"levelno\":2,\"fingerprint\":\"\",\"msg\":\"a\\nb\\t\\\"q\\\"\\\\ \\u0001 é\",\"name\":\"server::unix_server\",\"version\":\"1.0.231\"}"},
           {make(Level::Error, {{"message", "x", true}, {"log.module_path", "log_panics", true}}),
            R"({"ts":"2024-05-01 12:34:56","levelname":"ERROR","levelno":1,"fingerprint":"","msg":"x","name":"log_panics","version":"1.0.231"})"},
           {make(Level::Debug, {{"count", "3", false}}),
            R"({"ts":"2024-05-01 12:34:56","levelname":"DEBUG","levelno":4,"fingerprint":"","msg":"no message","name":"server::unix_server","version":"1.0.231"})"},
           {no_module,
            R"({"ts":"2024-05-01 12:34:56","levelname":"TRACE","levelno":5,"fingerprint":"","msg":"no message","name":"unknown","version":"1.0.231"})"},
       }) {
    std::string line = format_json_record(c.event, fixed_time());
    EXPECT_EQ(line, c.record + "\n");
    EXPECT_TRUE(nlohmann::json::accept(line)) << line;
  }
}

TEST(Journal, PrefixesEveryLine) {
  struct Case {
    Event event;
    std::string out;
  };
  for (const Case& c : std::vector<Case>{
           {make(Level::Warn, {{"message", "a\nb", true}}), "<4> a\n<4> b\n"},
           {make(Level::Info, {{"message", "hello", true}, {"count", "3", false}}), "<5> hello (field:count, value:3)\n"},
           {make(Level::Error, {{"message", "x\r\n", true}}), "<3> x\n"},
           {make(Level::Debug, {{"count", "3", false}}), "<6>  (field:count, value:3)\n"},
           {make(Level::Trace, {{"message", "", true}}), ""},
           {make(Level::Info, {{"message", "m", true}, {"log.target", "t", true}, {"log.module_path", "p", true},
                               {"log.file", "f", true}, {"log.line", "1", false}}),
            "<5> m\n"},
       }) {
    EXPECT_EQ(format_journal(c.event), c.out);
  }
}

}  // namespace
}  // namespace zoral::logging
