// plugin_config_test.cc — plugin files and the environment file read from YAML.
#include "edr/plugin/plugin_config.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace travik::plugin {
namespace {

TEST(PluginConfig, ReadsEveryKey) {
  auto conf = ParsePluginConfig(
      "plugin:\n  name: firewall\n  path: /opt/fw\n  meta:\n    load: builtin\n    type: provider\n"
      "    on_panic: restart\n    is_bpf: true\nconfig:\n  isolated: false\n  ports: [22, 443]\n"
      "  label: 'x'\nstatus: {a: 1}\n");
  ASSERT_TRUE(conf) << conf.error().message();
  EXPECT_EQ(conf->name, "firewall");
  EXPECT_EQ(conf->path, "/opt/fw");
  ASSERT_TRUE(conf->meta);
  EXPECT_EQ(conf->meta->load, "builtin");
  EXPECT_EQ(conf->meta->type, "provider");
  EXPECT_TRUE(conf->meta->ShouldRestart());
  EXPECT_TRUE(conf->meta->is_bpf);
  EXPECT_EQ(conf->config, nlohmann::json::parse(R"({"isolated":false,"ports":[22,443],"label":"x"})"));
  EXPECT_EQ(conf->status, nlohmann::json::parse(R"({"a":1})"));
}

TEST(PluginConfig, ScalarsKeepTheirKinds) {
  struct Case {
    std::string yaml;
    nlohmann::json value;
  };
  for (const Case& c : std::initializer_list<Case>{{"v: 12", 12},
                                                   {"v: -3", -3},
                                                   {"v: 1.5", 1.5},
                                                   {"v: true", true},
                                                   {"v: ~", nullptr},
                                                   {"v: '12'", "12"},
                                                   {"v: \"true\"", "true"},
                                                   {"v: plain text", "plain text"}}) {
    auto doc = ParseYaml(c.yaml);
    ASSERT_TRUE(doc) << c.yaml;
    EXPECT_EQ((*doc)["v"], c.value) << c.yaml;
  }
}

TEST(PluginConfig, RefusesWhatItCannotRead) {
  for (const char* text : {"plugin: [\n", "- a\n- b\n", "a: &x 1\nb: *x\n"}) {
    EXPECT_FALSE(ParsePluginConfig(text)) << text;
  }
}

TEST(PluginConfig, RefusesDeepNesting) {
  auto deep = ParseYaml("v: " + std::string(100000, '['));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message(), "yaml: line 1: nesting deeper than 128 levels");
  // 128 levels (the mapping and 127 lists) still read.
  EXPECT_TRUE(ParseYaml("v: " + std::string(127, '[') + std::string(127, ']')));
}

TEST(PluginConfig, SavingReplacesOnlyTheConfigSection) {
  test_support::TempDir dir;
  auto path = dir.Write("firewall_config.yml",
                        "plugin:\n  name: firewall\n  meta:\n    load: builtin\n    type: provider\n"
                        "config:\n  isolated: false\nstatus: kept\n");
  ASSERT_TRUE(SavePluginConfigSection(path, nlohmann::json{{"isolated", true}}));
  auto conf = ParsePluginConfig(test_support::ReadAll(path));
  ASSERT_TRUE(conf);
  EXPECT_EQ(conf->config, nlohmann::json({{"isolated", true}}));
  EXPECT_EQ(conf->status, "kept");
  EXPECT_EQ(conf->meta->type, "provider");

  auto bad = dir.Write("bad_config.yml", "- a list\n");
  EXPECT_FALSE(SavePluginConfigSection(bad, nlohmann::json::object()));
  EXPECT_EQ(test_support::ReadAll(bad), "- a list\n");
  EXPECT_FALSE(SavePluginConfigSection(dir / "missing_config.yml", nlohmann::json::object()));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing_config.yml"));
}

}  // namespace
}  // namespace travik::plugin
