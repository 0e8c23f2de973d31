// config_test.cc — reading the engine link's settings by key.
#include "edr/plugins/zoral/config.h"

#include <gtest/gtest.h>

namespace travik::zoral {
namespace {

using json = nlohmann::json;

TEST(ZoralPluginConfig, ReadsEveryKeyAndLeavesAbsentOnesZero) {
  auto c = DecodeZoralPluginConfig(json::parse(R"({"zoral_path":"/opt/zoral-server","unix_path":"/run/z.sock",
      "configuration":"/etc/zoral","run_zoral_on_start":true,"shutdown_timeout_ms":4000,
      "resources":{"memory":{"min":1048576,"dyn":10}}})"));
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_EQ(c->ZoralPath, "/opt/zoral-server");
  EXPECT_EQ(c->UnixPath, "/run/z.sock");
  EXPECT_EQ(c->ConfigDir, "/etc/zoral");
  EXPECT_TRUE(c->RunZoral);
  EXPECT_EQ(c->ShutdownTimeoutMs, 4000u);
  ASSERT_TRUE(c->Resources && c->Resources->Memory);
  EXPECT_EQ(c->Resources->Memory->MinimumBytes, 1048576u);
  EXPECT_EQ(c->Resources->Memory->DynamicPercents, 10);

  for (const char* text : {"{}", "null", R"({"zoral_path":null,"resources":null})"}) {
    auto empty = DecodeZoralPluginConfig(json::parse(text));
    ASSERT_TRUE(empty) << text;
    EXPECT_EQ(empty->ZoralPath, "") << text;
    EXPECT_FALSE(empty->RunZoral) << text;
    EXPECT_FALSE(empty->Resources) << text;
    EXPECT_FALSE(empty->ShutdownTimeoutMs) << text;
  }
  auto no_memory = DecodeZoralPluginConfig(json::parse(R"({"resources":{}})"));
  ASSERT_TRUE(no_memory);
  EXPECT_TRUE(no_memory->Resources && !no_memory->Resources->Memory);
  auto no_limits = DecodeZoralPluginConfig(json::parse(R"({"resources":{"memory":{}}})"));
  ASSERT_TRUE(no_limits);
  EXPECT_FALSE(no_limits->Resources->Memory->MinimumBytes);
  EXPECT_FALSE(no_limits->Resources->Memory->DynamicPercents);
}

TEST(ZoralPluginConfig, RefusesValuesOfTheWrongType) {
  struct Case {
    const char* input;
    const char* key;
  };
  for (const Case& c : std::initializer_list<Case>{
           {R"({"zoral_path":5})", "zoral_path"},
           {R"({"unix_path":["a"]})", "unix_path"},
           {R"({"configuration":true})", "configuration"},
           {R"({"run_zoral_on_start":"yes"})", "run_zoral_on_start"},
           {R"({"shutdown_timeout_ms":"10s"})", "shutdown_timeout_ms"},
           {R"({"resources":"big"})", "resources"},
           {R"({"resources":{"memory":1}})", "resources.memory"},
           {R"({"resources":{"memory":{"min":-1}}})", "resources.memory.min"},
           {R"({"resources":{"memory":{"min":"1G"}}})", "resources.memory.min"},
           {R"({"resources":{"memory":{"dyn":256}}})", "resources.memory.dyn"},
           {R"({"resources":{"memory":{"dyn":1.5}}})", "resources.memory.dyn"},
           {R"([1])", "config"},
       }) {
    auto r = DecodeZoralPluginConfig(json::parse(c.input));
    ASSERT_FALSE(r) << c.input;
    EXPECT_NE(r.error().message().find(std::string("key ") + c.key + ":"), std::string::npos)
        << c.input << " -> " << r.error().message();
  }
}

}  // namespace
}  // namespace travik::zoral
