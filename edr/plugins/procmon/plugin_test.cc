// The process monitor driven by the agent's plugin manager, as `travik run`
// drives it: loaded from its file, initialised, started, asked for status,
// stopped; its events reach the events controller.
#include "edr/plugins/procmon/plugin.h"

#include <bpf/bpf.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "edr/plugin/manager.h"
#include "edr/plugins/procmon/sensor.h"
#include "tests/support/recording_controller.h"
#include "tests/support/temp_dir.h"

namespace travik::procmon {
namespace {
namespace ep = qor::xdr::endpoint;
using namespace std::chrono_literals;

using test_support::RecordingController;

// Ids of the kernel's live programs or maps.
std::set<uint32_t> KernelIds(bool programs) {
  std::set<uint32_t> out;
  uint32_t id = 0;
  while ((programs ? bpf_prog_get_next_id(id, &id) : bpf_map_get_next_id(id, &id)) == 0) out.insert(id);
  return out;
}

TEST(ProcmonConfig, DecodesRulesAndRefusesWrongShapes) {
  auto empty = DecodeProcmonConfig(nlohmann::json::object());
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->PathFilterConfig.Rules.Watch.empty() && empty->PathFilterConfig.Rules.Ignore.empty());
  auto full = DecodeProcmonConfig(nlohmann::json::parse(R"({"rules": {
      "watch": [{"path": "/usr/bin", "ops": ["exec", "fork"], "recursive": true}],
      "ignore": [{"path": "/bin/true", "ops": "exec", "mnt": false}],
      "read": [{"prefix": "/etc", "suffix": ".key"}]}})"));
  ASSERT_TRUE(full.ok()) << full.error().message();
  const auto& r = full->PathFilterConfig.Rules;
  ASSERT_EQ(r.Watch.size(), 1u);
  EXPECT_EQ(r.Watch[0].Operations.Text, "exec,fork");
  EXPECT_TRUE(r.Watch[0].Recursive);
  ASSERT_EQ(r.Ignore.size(), 1u);
  EXPECT_EQ(r.Ignore[0].Path, "/bin/true");
  ASSERT_EQ(r.Read.size(), 1u);
  EXPECT_EQ(r.Read[0].Suffix, ".key");
  struct Case {
    const char* json;
    const char* error;
  };
  for (const Case& c : std::initializer_list<Case>{
           {R"({"rules": []})", "rules: expected a mapping"},
           {R"({"rules": {"watch": {}}})", "rules.watch: expected a list"},
           {R"({"rules": {"ignore": [{"path": 3}]}})", "rules.ignore.path: expected a string"},
           {R"({"rules": {"watch": [{"path": "/x", "recursive": "yes"}]}})", "rules.watch.recursive: expected a boolean"},
       }) {
    auto d = DecodeProcmonConfig(nlohmann::json::parse(c.json));
    ASSERT_FALSE(d.ok()) << c.json;
    EXPECT_EQ(d.error().message(), c.error) << c.json;
  }
}

TEST(ProcmonPlugin, CommandsBeforeInitialisation) {
  procmonPlugin p;
  EXPECT_EQ(p.DoCommand({0, "", {}}).Text(), "nil command given");
  EXPECT_EQ(p.DoCommand({0, "restart", {}}).Text(), "Unsupported command");
  auto status = p.DoCommand({0, "status", {}});
  EXPECT_FALSE(status.HasError());
  EXPECT_EQ(p.AsBPFPlugin(), nullptr);
}

TEST(ProcmonPlugin, RunsUnderThePluginManager) {
  test_support::TempDir dir;
  travik::Context ctx;
  ctx.Runtime.PluginsDir = dir.path().string();
  ctx.Runtime.WorkingDir = dir.path().string();
  ctx.SystemStateModel = NewSystemState(ep::HASH_TYPE_256);
  // The configuration's per-event switches decide what is attached at start.
  auto config = std::make_shared<Config>(*ctx.Config.Current());
  config->ProcessMmap = false;
  ctx.Config.Replace(config);
  dir.Write("procmon_config.yml",
            "plugin:\n  name: procmon\n  path: /opt/procmon\n  meta:\n    load: builtin\n    type: provider\n"
            "    on_panic: restart\n  config:\n    rules:\n      ignore: []\n");
  plugin::SensorCatalog sensors({Sensor()});
  auto procmon = sensors.Instance("procmon");
  RecordingController controller;
  std::set<uint32_t> progs_before = KernelIds(true), maps_before = KernelIds(false);
  std::set<uint32_t> ours_progs, ours_maps;
  {
    plugin::Manager m(ctx, &controller, nullptr, sensors, plugin::Manager::Options{10000ms});
    ASSERT_TRUE(m.LoadPlugin("procmon"));
    ASSERT_TRUE(m.InitializePlugin("procmon"));
    ASSERT_TRUE(m.StartPlugin("procmon"));
    EXPECT_TRUE(m.IsActive("procmon"));

    // The start-up scan reports the running tree, our own process included.
    const int32_t self = getpid();
    ASSERT_TRUE(controller.WaitFor([&](const auto& evs) {
      return std::any_of(evs.begin(), evs.end(), [&](const ep::Event& e) {
        return e.event_type() == kProcessExec && e.data().process_exec().target().process_id() == self;
      });
    })) << "no process-tree event for the test process";
    for (const auto& e : controller.Events()) {
      if (e.event_type() != kProcessExec || e.data().process_exec().target().process_id() != self) continue;
      EXPECT_EQ(e.process().process_id(), getppid());
      EXPECT_FALSE(e.data().process_exec().target().process_uuid().empty());
      EXPECT_FALSE(e.event_id().empty());
    }

    // Our own children are the agent's: they are not reported.
    pid_t child = 0;
    char* argv[] = {(char*)"/bin/true", nullptr};
    ASSERT_EQ(posix_spawn(&child, "/bin/true", nullptr, nullptr, argv, environ), 0);
    waitpid(child, nullptr, 0);
    controller.WaitFor([](const auto&) { return false; }, 2s);
    for (const auto& e : controller.Events()) {
      if (e.event_type() == kProcessExec) {
        EXPECT_NE(e.data().process_exec().target().process_id(), child);
      }
    }

    auto status = m.Command("procmon", {0, "status", {}});
    ASSERT_FALSE(status.HasError()) << status.Text();
    auto s = std::any_cast<proto::ProcmonPluginStatus>(status.Value);
    EXPECT_GT(s.live_processes(), 1);
    EXPECT_GE(s.tracked_processes(), s.live_processes());
    EXPECT_EQ(m.Command("procmon", {0, "enable-event", {}}).Text(), "enable-event: no event type given");
    auto* bpf = procmon->AsBPFPlugin();
    ASSERT_NE(bpf, nullptr);
    EXPECT_TRUE(bpf->GetEventStatus()[kProcessExec].enabled());
    EXPECT_FALSE(bpf->GetEventStatus()[kProcessMmap].enabled()) << "switched off in the configuration";
    EXPECT_FALSE(m.Command("procmon", {0, "enable-event", {{"event", kProcessMmap}}}).HasError());
    EXPECT_TRUE(bpf->GetEventStatus()[kProcessMmap].enabled());
    EXPECT_FALSE(m.Command("procmon", {0, "disable-event", {{"event", kProcessMmap}}}).HasError());
    EXPECT_FALSE(bpf->GetEventStatus()[kProcessMmap].enabled());
    EXPECT_FALSE(bpf->GetProbeStatus().empty());

    for (uint32_t id : KernelIds(true))
      if (!progs_before.count(id)) ours_progs.insert(id);
    for (uint32_t id : KernelIds(false))
      if (!maps_before.count(id)) ours_maps.insert(id);
    m.ExitPlugins();
    m.UnloadPlugins();
    m.Wait();
  }
  ASSERT_FALSE(ours_progs.empty());
  // Freed objects leave the kernel's tables asynchronously (RCU); poll briefly.
  size_t left = 0;
  for (int i = 0; i < 100; ++i) {
    left = 0;
    auto progs = KernelIds(true), maps = KernelIds(false);
    for (uint32_t id : ours_progs) left += progs.count(id);
    for (uint32_t id : ours_maps) left += maps.count(id);
    if (left == 0) break;
    std::this_thread::sleep_for(100ms);
  }
  // Other suites may load objects meanwhile; only ours must be gone.
  EXPECT_EQ(left, 0u);
}

}  // namespace
}  // namespace travik::procmon
