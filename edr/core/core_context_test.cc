#include "edr/core/core_context.h"

#include <gtest/gtest.h>

#include "edr/core/log_capture_for_test.h"

namespace travik {
namespace {

TEST(HashMode, EndpointEnumIsExact) {
  struct Case {
    std::string name;
    HashType type;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"md5", HashType::kMd5},
           {"sha1", HashType::kSha1},
           {"sha512", HashType::k512},
           {"sha256", HashType::k256},
           {"SHA1", HashType::k256},
           {"", HashType::k256},
       }) {
    EXPECT_EQ(HashMode{c.name}.EndpointEnum(), c.type) << c.name;
  }
}

TEST(RunModeFlags, IsSetNamedLogsOnlyWhenSet) {
  log::ScopedLogCapture capture;
  RunModeFlags flags{RunModeFlags::kEvents | RunModeFlags::kOrderer};
  EXPECT_TRUE(flags.IsSet(RunModeFlags::kOrderer));
  EXPECT_TRUE(flags.IsSet(RunModeFlags::kAll));
  EXPECT_FALSE(flags.IsSetNamed("Work Pool debugging", RunModeFlags::kWorkPool));
  EXPECT_TRUE(capture.sink().Records().empty());
  EXPECT_TRUE(flags.IsSetNamed("Event ordered debugging", RunModeFlags::kOrderer));
  auto records = capture.sink().Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message, "Event ordered debugging enabled");
  EXPECT_EQ(records[0].level, log::Level::kInfo);
}

TEST(TestModeFlags, Bits) {
  TestModeFlags all{TestModeFlags::kAll};
  EXPECT_TRUE(all.TestServicesCommEnabled() && all.TestFirewallEnabled() && all.TestAuditEnabled());
  TestModeFlags nf{TestModeFlags::kFirewall};
  EXPECT_FALSE(nf.TestServicesCommEnabled());
  EXPECT_TRUE(nf.TestFirewallEnabled());
}

TEST(Context, Defaults) {
  Context ctx;
  EXPECT_EQ(ctx.Program.WorkPool->Name(), "program_pool");
  EXPECT_TRUE(ctx.Program.Console->AutoYes);
  EXPECT_FALSE(ctx.Program.Console->Disabled);
  EXPECT_EQ(ctx.Runtime.Log.LogFormat, "default");
  EXPECT_EQ(ctx.Runtime.Log.LogLevel, "info");
  EXPECT_EQ(ctx.Runtime.Log.LogMaxSize, 67108864);
  EXPECT_EQ(ctx.Runtime.Log.LogMaxCount, 28u);
  EXPECT_EQ(ctx.Runtime.Log.LogPath, "/var/log/morvane/agent/ep.log");
  EXPECT_EQ(ctx.Runtime.ConfigPath, "/etc/morvane/agent/config.json");
  EXPECT_EQ(ctx.Runtime.ConfigSignPath, "/etc/morvane/agent/config.json.sig");
  EXPECT_EQ(ctx.Runtime.WorkingDir, "/usr/share/morvane/agent/run/");
  EXPECT_EQ(ctx.Runtime.MachineIdPath, "/usr/share/morvane/agent/.machine-id");
  EXPECT_EQ(ctx.Runtime.PluginsDir, "/usr/share/morvane/agent/plugins");
  EXPECT_EQ(ctx.Runtime.FiltersDir, "/usr/share/morvane/agent/filters");
  EXPECT_GT(ctx.Runtime.MaxProcs, 0);
  EXPECT_EQ(ctx.Runtime.MaxWorkers, ctx.Runtime.MaxProcs);
  EXPECT_TRUE(ctx.NetIsolationAvailable.load());
  EXPECT_FALSE(ctx.Token().stop_requested());
  EXPECT_EQ(ctx.Config.Current()->ServerPort, 443);
}

TEST(Context, InitSystemStateMapsTheHashMode) {
  Context ctx;
  ctx.Runtime.SystemHashMode = HashMode{"md5"};
  HashType seen = HashType::kUnspecified;
  RunOptions run;
  run.BatchSize = 7;
  ctx.InitSystemState(run, [&](HashType t) {
    seen = t;
    return std::shared_ptr<SystemState>();
  });
  EXPECT_EQ(seen, HashType::kMd5);
  EXPECT_EQ(ctx.Run.BatchSize, 7u);
}

}  // namespace
}  // namespace travik
