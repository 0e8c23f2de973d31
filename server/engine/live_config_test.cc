#include "server/engine/live_config.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/serde/json.h"

namespace zoral::server {
namespace {

std::string show(const std::optional<LiveConfigValue>& v) { return v ? v->debug() : "None"; }

TEST(LiveConfigValue, FromStrAcceptsOnlyWhatParses) {
  struct Case {
    std::string_view type, text, debug;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"string", "a b", R"(String("a b"))"},
           {"array", "S1", R"(Array(["S1"]))"},
           {"boolean", "true", "Boolean(true)"},
           {"boolean", "True", "None"},
           {"integer", "-5", "Integer(-5)"},
           {"integer", "+5", "Integer(5)"},
           {"integer", "5x", "None"},
           {"integer", "99999999999999999999", "None"},
           {"float", "1.5", "Float(1.5)"},
           {"float", "abc", "None"},
           {"Integer", "5", "None"},
       }) {
    EXPECT_EQ(show(LiveConfigValue::from_str(c.type, c.text)), c.debug) << c.type << " " << c.text;
  }
}

TEST(LiveConfig, UpdateAndRemoveAnswerNewAndPrevious) {
  LiveConfig lc;
  auto [n1, p1] = lc.update("array", "disabled_signatures", "S1");
  EXPECT_EQ(show(n1), R"(Array(["S1"]))");
  EXPECT_EQ(show(p1), "None");
  auto [n2, p2] = lc.update("boolean", "disabled_signatures", "S1");  // type name unused for a present key
  EXPECT_EQ(show(n2), R"(Array(["S1", "S1"]))");
  EXPECT_EQ(show(p2), R"(Array(["S1"]))");
  auto [n3, p3] = lc.remove("disabled_signatures", "S1");
  EXPECT_EQ(show(n3), R"(Array(["S1"]))");

  EXPECT_EQ(show(lc.update("boolean", "b", "True").first), "None");
  EXPECT_EQ(lc.get("b"), std::nullopt);

  lc.update("integer", "n", "7");
  auto [n4, p4] = lc.update("integer", "n", "abc");
  EXPECT_EQ(show(n4), "None");
  EXPECT_EQ(show(p4), "Integer(7)");
  EXPECT_EQ(show(lc.get("n")), "Integer(7)");

  lc.update("string", "disabled_helpers", "h");
  auto [n5, p5] = lc.remove("disabled_helpers", "x");
  EXPECT_EQ(show(n5), "None");
  EXPECT_EQ(show(p5), R"(String("h"))");
  PluginsLiveConfig plugins = lc.for_plugins();
  EXPECT_TRUE(plugins.disabled_helpers.empty());
  EXPECT_EQ(plugins.disabled_signatures, (std::unordered_set<std::string>{"S1"}));

  auto [n6, p6] = lc.remove("n", std::nullopt);
  EXPECT_EQ(show(n6), "None");
  EXPECT_EQ(show(p6), "Integer(7)");
  EXPECT_EQ(lc.get("n"), std::nullopt);
}

TEST(LiveConfigValue, JsonFormReadsBack) {
  for (const LiveConfigValue& v : {LiveConfigValue(std::string("x")), LiveConfigValue(LiveConfigValue::Array{"a", "a"}),
                                   LiveConfigValue(true), LiveConfigValue(int64_t{-3}), LiveConfigValue(2.5)}) {
    std::string text;
    v.write_json(text);
    auto tree = serde::parse_json(text);
    ASSERT_TRUE(tree) << text;
    std::string why;
    EXPECT_EQ(LiveConfigValue::read_json(*tree, why), v) << text << why;
  }
  std::string nan;
  LiveConfigValue(std::nan("")).write_json(nan);
  EXPECT_EQ(nan, R"({"Float":null})");
}

}  // namespace
}  // namespace zoral::server
