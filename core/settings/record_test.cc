#include "core/settings/record.h"

#include <gtest/gtest.h>

#include "core/settings/parse.h"
#include "core/settings/plugins_settings.h"

namespace zoral::settings {
namespace {

Value json(std::string_view text) {
  Result<Value> out = parse_json(text, "test");
  EXPECT_TRUE(out.ok()) << text;
  return out.ok() ? out.value() : Value();
}

std::string error_of(const Result<void>& r) { return r.ok() ? "" : r.error().to_string(); }

TEST(ReadValue, FlagsConvert) {
  struct Case {
    Value value;
    bool ok, expected;
  };
  for (const Case& c : std::initializer_list<Case>{
           {Value(true), true, true},   {Value(int64_t{0}), true, false}, {Value(int64_t{7}), true, true},
           {Value(0.0), true, false},   {Value("yes"), true, true},       {Value("ON"), true, true},
           {Value("1"), true, true},    {Value("False"), true, false},    {Value("off"), true, false},
           {Value("no"), true, false},  {Value("0"), true, false},        {Value("maybe"), false, false},
           {Value(""), false, false},   {Value(), false, false},          {Value(Table{}), false, false},
       }) {
    bool out = !c.expected;
    Result<void> r = read_value(c.value, out, "test");
    EXPECT_EQ(r.ok(), c.ok) << c.value.debug();
    if (c.ok) {
      EXPECT_EQ(out, c.expected) << c.value.debug();
    }
  }
}

TEST(ReadValue, IntegersConvert) {
  struct Case {
    Value value;
    std::string error;
    uint64_t expected;
  };
  for (const Case& c : std::initializer_list<Case>{
           {Value(int64_t{12}), "", 12},
           {Value(true), "", 1},
           {Value(2.5), "", 3},
           {Value(2.4), "", 2},
           {Value("true"), "", 1},
           {Value("Off"), "", 0},
           {Value("42"), "", 42},
           {Value("18446744073709551615"), "", UINT64_MAX},
           {Value("4x"), "invalid value: string \"4x\", expected u64 for key `k`", 0},
           {Value(int64_t{-1}), "invalid value: integer `-1`, expected u64 for key `k`", 0},
           {Value(Array{}), "invalid type: sequence, expected u64 for key `k`", 0},
       }) {
    uint64_t out = 0;
    Result<void> r = read_value(c.value, out, "k");
    EXPECT_EQ(error_of(r), c.error) << c.value.debug();
    if (c.error.empty()) {
      EXPECT_EQ(out, c.expected) << c.value.debug();
    }
  }
  uint8_t small = 0;
  EXPECT_EQ(error_of(read_value(Value(int64_t{300}), small, "logging.log_verbose")),
            "invalid value: integer `300`, expected u8 for key `logging.log_verbose`");
  EXPECT_TRUE(read_value(Value(int64_t{255}), small, "x").ok());
}

TEST(ReadValue, TextTakesScalarsInWrittenForm) {
  for (const auto& [value, text] : std::vector<std::pair<Value, std::string>>{
           {Value("a"), "a"}, {Value(true), "true"}, {Value(int64_t{5}), "5"}, {Value(1.5), "1.5"}}) {
    std::string out;
    ASSERT_TRUE(read_value(value, out, "k").ok());
    EXPECT_EQ(out, text);
  }
  std::string out;
  EXPECT_EQ(error_of(read_value(Value(Table{}), out, "k")), "invalid type: map, expected a string for key `k`");
}

TEST(Records, ReadErrorsNameKeyAndRecord) {
  struct Case {
    std::string json, error;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"dynsigma_s3_config": {"access_key_id": "a", "secret_access_key": "s", "bucket_name": "b", "bucket_dir": "d"}})",
            "missing field `endpoint_url` for key `plugins.dynsigma_s3_config`"},
           {R"({"dynsigma_s3_config": {"secret_access_key": "s", "endpoint_url": "e", "bucket_name": "b"}})",
            "missing field `access_key_id` for key `plugins.dynsigma_s3_config`"},
           {R"({"dynsigma_cache_mode": "S3"})",
            "unknown variant `S3`, expected `local` or `s3` for key `plugins.dynsigma_cache_mode`"},
           {R"({"mark_filters_cache_mode": "remote"})",
            "unknown variant `remote`, expected `local` or `s3` for key `plugins.mark_filters_cache_mode`"},
           {R"({"dynsigma_s3_config": "text"})",
            "invalid type: string \"text\", expected struct AwsS3Settings for key `plugins.dynsigma_s3_config`"},
           {R"({"dynsigma_s3_config": ["a", "s", null, "e", "b", "d"]})",
            "invalid length 6, expected struct AwsS3Settings with 7 elements for key `plugins.dynsigma_s3_config`"},
           {R"({"disabled_plugins": ["a"], "disabled_plugins": ["b"]})", "duplicate field `disabled_plugins` for key `plugins`"},
           {R"({"disabled_plugins": "a"})", "invalid type: string \"a\", expected a sequence for key `plugins.disabled_plugins`"},
           {R"(["only one"])", "invalid type: string \"only one\", expected a map for key `plugins.helpers`"},
           {R"(true)", "invalid type: boolean `true`, expected struct PluginsSettings for key `plugins`"},
       }) {
    PluginsSettings out;
    EXPECT_EQ(error_of(read_value(json(c.json), out, "plugins")), c.error) << c.json;
  }
}

struct OneField {
  static constexpr std::string_view kRecordName = "WhitelistYml";
  std::string whitelist;
  template <class Self, class V>
  static void fields(Self& s, V& v) {
    v("whitelist", s.whitelist);
  }
};

// The list form of a record of one field names "1 element", as every other reader does.
TEST(Records, ShortListOfOneFieldRecord) {
  OneField out;
  EXPECT_EQ(error_of(read_value(json("[]"), out, "")), "invalid length 0, expected struct WhitelistYml with 1 element");
}

TEST(Records, EmptyPluginsTableTakesDefaults) {
  auto p = read_record<PluginsSettings>(json("{}"), "plugins");
  ASSERT_TRUE(p.ok()) << p.error().to_string();
  EXPECT_FALSE(p->helpers || p->monitors || p->reporting || p->scoring || p->signatures || p->disabled_plugins);
  EXPECT_FALSE(p->signature_size_upper_bound || p->per_signature_upper_bound);
  EXPECT_EQ(p->dynsigma_cache_mode, RuntimeModuleCacheMode::Local);
  EXPECT_EQ(p->mark_filters_cache_mode, RuntimeModuleCacheMode::Local);
  EXPECT_FALSE(p->dynsigma_skip_reload || p->mark_filters_skip_reload);
  EXPECT_FALSE(p->dynsigma_s3_config || p->mark_filters_s3_config);
}

TEST(Records, FullPluginsSectionAndListForm) {
  auto p = read_record<PluginsSettings>(json(R"({
      "reporting": {"file": {"reports_dir": "/r"}}, "colour": "ignored",
      "per_signature_upper_bound": {"sig": 5000}, "signature_size_upper_bound": "1000",
      "mark_filters_cache_mode": "s3",
      "mark_filters_s3_config": ["AK", "SECRET", null, "http://e", "bucket", "dir", 30]})"));
  ASSERT_TRUE(p.ok()) << p.error().to_string();
  EXPECT_EQ(p->reporting->at("file").find("reports_dir")->get<std::string>()[0], "/r");
  EXPECT_EQ(p->per_signature_upper_bound->at("sig"), 5000u);
  EXPECT_EQ(*p->signature_size_upper_bound, 1000u);
  EXPECT_EQ(p->mark_filters_cache_mode, RuntimeModuleCacheMode::S3);
  EXPECT_EQ(p->mark_filters_s3_config->secret_access_key, "SECRET");
  EXPECT_FALSE(p->mark_filters_s3_config->region);
  EXPECT_EQ(*p->mark_filters_s3_config->sync_interval_seconds, 30u);

  // In the list form only the four defaulted keys may be missing (here the last one).
  auto listed = read_record<PluginsSettings>(
      json(R"([null, null, null, null, null, null, null, null, "s3", null, null, true, "local", null, null])"));
  ASSERT_TRUE(listed.ok()) << listed.error().to_string();
  EXPECT_EQ(listed->dynsigma_cache_mode, RuntimeModuleCacheMode::S3);
  EXPECT_TRUE(listed->dynsigma_skip_reload);
  EXPECT_EQ(listed->mark_filters_cache_mode, RuntimeModuleCacheMode::Local);
  EXPECT_EQ(error_of(read_value(json("[null, null]"), *listed, "plugins")),
            "invalid length 2, expected struct PluginsSettings with 16 elements for key `plugins`");
}

TEST(Records, DumpMasksTheSecretKey) {
  auto p = read_record<PluginsSettings>(json(R"({"dynsigma_s3_config": {"access_key_id": "AKIDEXAMPLE",
      "secret_access_key": "wJalrXUtnFEMI", "endpoint_url": "http://e", "bucket_name": "b", "bucket_dir": "d"}})"));
  ASSERT_TRUE(p.ok());
  std::string dump = dump_record(*p);
  EXPECT_EQ(dump.find("wJalrXUtnFEMI"), std::string::npos) << dump;
  EXPECT_NE(dump.find("secret_access_key: \"***\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("access_key_id: \"AKIDEXAMPLE\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("dynsigma_cache_mode: Local"), std::string::npos) << dump;
  EXPECT_NE(dump.find("region: None"), std::string::npos) << dump;
}

TEST(AwsS3Settings, BucketPrefix) {
  for (const auto& [dir, prefix] : std::vector<std::pair<std::string, std::string>>{
           {" rules ", "rules/"}, {"rules/", "rules/"}, {"", ""}, {"  \t", ""}, {"a/b", "a/b/"}}) {
    AwsS3Settings s;
    s.bucket_dir = dir;
    EXPECT_EQ(s.get_bucket_prefix(), prefix) << "[" << dir << "]";
  }
}

TEST(DisabledPlugins, EntryCoversItsPathAndBelow) {
  set_disabled_plugins({"scoring::simple", "file"});
  struct Case {
    std::string_view name;
    bool disabled;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"scoring", false}, {"scoring::simple", true}, {"scoring::other", false}, {"file", true}, {"file::x", true},
           {"File", false}, {"simple", false}, {"scoringx", false}}) {
    EXPECT_EQ(is_plugin_disabled(c.name), c.disabled) << c.name;
  }
  set_disabled_plugins({});
  EXPECT_FALSE(is_plugin_disabled("file"));
}

}  // namespace
}  // namespace zoral::settings
