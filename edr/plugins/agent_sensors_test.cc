#include "edr/plugins/agent_sensors.h"

#include <gtest/gtest.h>

#include <set>

#include "edr/plugin/manager.h"
#include "tests/support/temp_dir.h"

namespace travik {
namespace {

TEST(AgentSensors, TheSixTypesInTheirFixedOrder) {
  EXPECT_EQ(AgentSensors().Names(),
            (std::vector<std::string>{"procmon", "fswatch", "firewall", "uprobe", "audit", "zoral"}));
}

TEST(AgentSensors, EventTypesBelongToTheirPlugins) {
  struct Case {
    int32_t type;
    std::string plugin;
  };
  for (const Case& c : std::initializer_list<Case>{{0, "all"},
                                                   {10100, "fswatch"},
                                                   {10112, "fswatch"},
                                                   {10200, "procmon"},
                                                   {10205, "procmon"},
                                                   {10206, "uprobe"},
                                                   {10207, "uprobe"},
                                                   {10208, "procmon"},
                                                   {10210, "procmon"},
                                                   {11000, "uprobe"},
                                                   {10300, "firewall"},
                                                   {10301, "firewall"},
                                                   {10302, "firewall"},
                                                   {10500, "audit"},
                                                   {10506, "audit"},
                                                   {10601, "audit"},
                                                   {10603, "audit"},
                                                   {10700, "audit"},
                                                   {10701, "audit"},
                                                   {10800, "audit"},
                                                   {10900, "audit"},
                                                   {12000, "audit"},
                                                   {12001, "audit"},
                                                   {10113, ""},
                                                   {10400, ""},
                                                   {10401, ""},
                                                   {10005, ""},
                                                   {10600, ""},
                                                   {99999, ""}}) {
    EXPECT_EQ(AgentSensors().OwnerOf(c.type), c.plugin) << c.type;
  }
}

TEST(AgentSensors, NoEventTypeHasTwoOwners) {
  std::set<int32_t> seen;
  for (const auto& sensor : AgentSensors().Sensors()) {
    for (auto type : sensor.events) EXPECT_TRUE(seen.insert(type).second) << sensor.name << " " << type;
  }
}

// The engine link loads only when the configuration turns detection on.
TEST(AgentSensors, EngineLinkNeedsDetection) {
  test_support::TempDir dir;
  Context ctx;
  ctx.Runtime.PluginsDir = dir.path().string();
  dir.Write("zoral_config.yml", "plugin:\n  name: zoral\n  meta:\n    load: builtin\n    type: processor_provider\n");
  plugin::Manager m(ctx, nullptr, nullptr, AgentSensors(), {});
  auto refused = m.LoadPlugin("zoral");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(plugin::ErrDetectionDisabled()));
  auto config = std::make_shared<Config>(*ctx.Config.Current());
  config->Modules.emplace();
  ctx.Config.Replace(config);
  EXPECT_TRUE(m.LoadPlugin("zoral").error().Is(plugin::ErrDetectionDisabled()));
  config = std::make_shared<Config>(*config);
  config->Modules->Detection = true;
  ctx.Config.Replace(config);
  ASSERT_TRUE(m.LoadPlugin("zoral"));
  EXPECT_EQ(m.States().count("zoral"), 1u);
  m.ExitPlugins();
  m.UnloadPlugins();
  m.Wait();
}

}  // namespace
}  // namespace travik
