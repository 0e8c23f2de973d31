#include "core/environ/environ.h"

#include <gtest/gtest.h>

#include "tests/support/engine/log_capture.h"

namespace zoral::utils::environ {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using namespace std::string_literals;

TEST(EnvironmentDecoding, SplitsEntries) {
  struct Case {
    std::string name, bytes;
    bool use_utf8;
    Pairs want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"empty", "", true, {}},
           {"two entries", "PATH=/bin\0HOME=/root"s, true, {{"path", "/bin"}, {"home", "/root"}}},
           {"trailing nul", "A=1\0"s, true, {{"a", "1"}}},
           {"double nul ends", "A=1\0\0B=2"s, true, {{"a", "1"}}},
           {"equals in value", "X=a=b", true, {{"x", "a=b"}}},
           {"empty name", "=v", true, {{"", "v"}}},
           {"empty value", "K=", true, {{"k", ""}}},
           {"piece without equals skipped", "A=1\0junk\0B=2"s, true, {{"a", "1"}, {"b", "2"}}},
           {"unicode lower-case of names", "\xC3\x84Q=V\xC3\x84"s, true, {{"\xC3\xA4q", "V\xC3\x84"}}},
           {"utf-8 mark", "\xEF\xBB\xBF" "A=1"s, true, {{"a", "1"}}},
           {"utf-16le mark with utf8 asked", "\xFF\xFE" "A\0=\0" "1\0"s, true, {{"a", "1"}}},
           {"utf-16be mark", "\xFE\xFF\0A\0=\0" "2"s, false, {{"a", "2"}}},
           {"utf-16le default", "B\0=\0" "3\0\0\0C\0=\0" "4\0"s, false, {{"b", "3"}, {"c", "4"}}},
       }) {
    auto got = convert_bytes_to_environment_map(c.bytes, c.use_utf8);
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

TEST(EnvironmentDecoding, RefusesMalformedTextAndLogsIt) {
  auto& logs = testing::LogCapture::get();
  struct Case {
    std::string name, bytes;
    bool use_utf8;
    std::string logged;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"lone ff", "A=1\xFF"s, true, "Failed to decode environment from bytes: [65, 61, 49, 255], use utf8: true"},
           {"overlong", "\xC0\xAF", true, "use utf8: true"},
           {"surrogate in utf-8", "\xED\xA0\x80", true, "use utf8: true"},
           {"truncated sequence", "A\xE2\x82", true, "use utf8: true"},
           {"odd utf-16", "A\0B"s, false, "Failed to decode environment from bytes: [65, 0, 66], use utf8: false"},
           {"unpaired surrogate", "\x00\xD8" "A\0"s, false, "use utf8: false"},
       }) {
    logs.clear();
    EXPECT_FALSE(convert_bytes_to_environment_map(c.bytes, c.use_utf8).has_value()) << c.name;
    EXPECT_TRUE(logs.contains(c.logged)) << c.name << ": " << logs.text();
    EXPECT_TRUE(logs.contains("ERROR")) << c.name;
  }
}

TEST(EnvironmentDecoding, EntryWithoutEqualsIsLoggedAtDebugOnlyWhenCutShort) {
  auto& logs = testing::LogCapture::get();
  std::string normal = "A=1\0junk"s;
  logs.clear();
  ASSERT_TRUE(convert_bytes_to_environment_map(normal, true));
  EXPECT_TRUE(logs.contains("ERROR")) << logs.text();
  EXPECT_TRUE(logs.contains("Failed to parse environment variable: 'junk', from A=1")) << logs.text();

  std::string cut = "A=1\0"s + std::string(4096 - 4, 'x');
  ASSERT_EQ(cut.size(), 4096u);
  logs.clear();
  auto got = convert_bytes_to_environment_map(cut, true);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (Pairs{{"a", "1"}}));
  EXPECT_FALSE(logs.contains("ERROR")) << logs.text();
  EXPECT_TRUE(logs.contains("DEBUG")) << logs.text();
}

TEST(ProcessEnvironment, LaterNameWinsAndStoredFormIsABareMap) {
  auto env = ProcessEnvironment::from_pairs(*convert_bytes_to_environment_map("Path=a\0PATH=b"s, true));
  ASSERT_EQ(env.map.size(), 1u);
  EXPECT_EQ(*env.get("path"), "b");

  ProcessEnvironment one;
  one.map["ld_preload"] = "/x.so";
  EXPECT_EQ(serde::to_json(one), R"({"ld_preload":"/x.so"})");
  auto back = serde::from_json<ProcessEnvironment>(R"({"LD_PRELOAD":"/x.so"})");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->map.count("LD_PRELOAD"), 1u);  // stored names are not lower-cased again
  auto bad = serde::from_json<ProcessEnvironment>("[]");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message().find("expected a map"), std::string::npos) << bad.error().message();
}

}  // namespace
}  // namespace zoral::utils::environ
