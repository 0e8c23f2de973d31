#include "edr/plugins/common/plugin_base.h"

#include <bpf/libbpf.h>
#include <gtest/gtest.h>

#include "tests/support/plugin_context.h"

namespace travik::sensors {
namespace {

TEST(SensorPlugin, TakesDebugAndConfigurationFromItsContext) {
  test_support::PluginContext ctx(nlohmann::json{{"rules", {{"ignore", nlohmann::json::array()}}}});
  ctx.debug = true;
  auto p = Plugin::NewPlugin(ctx);
  EXPECT_TRUE(p->DebugEnabled());
  EXPECT_TRUE(p->Config.contains("rules"));
  EXPECT_EQ(p->ClientTask, nullptr);
  p->SetDebugMode(false);
  EXPECT_FALSE(p->DebugEnabled());
}

TEST(SensorPlugin, PostingWithoutAControllerFails) {
  test_support::PluginContext ctx;
  auto p = Plugin::NewPlugin(ctx);
  auto r = p->PostEvent(std::make_unique<plugin::EndpointEvent>());
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().Is(ErrControllerIsNotConnected()));
}

// libbpf's warnings reach standard error; its debug lines only with the flag.
TEST(SetBpfLoggers, DebugLinesNeedTheBpfFlag) {
  struct Case {
    int64_t flags;
    bool debug_expected;
  };
  const std::string junk = "not an ELF object at all";
  for (const Case& c : {Case{0, false}, Case{RunModeFlags::kBpf, true}}) {
    SetBpfLoggers(RunModeFlags{c.flags});
    testing::internal::CaptureStderr();
    LIBBPF_OPTS(bpf_object_open_opts, opts, .object_name = "junk");
    bpf_object* obj = bpf_object__open_mem(junk.data(), junk.size(), &opts);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(obj, nullptr);
    EXPECT_NE(err.find("libbpf: elf"), std::string::npos) << err;  // the warning
    // libbpf announces every object it opens at debug level.
    EXPECT_EQ(err.find("loading object") != std::string::npos, c.debug_expected) << err;
  }
  SetBpfLoggers(RunModeFlags{});
}

TEST(CopyBytes, KeepsExactlyTheGivenBytes) {
  const char comm[16] = {'s', 'h', 0, 'x'};
  EXPECT_EQ(CopyBytes(comm, 2), "sh");
  EXPECT_EQ(CopyBytes(comm, 4), std::string("sh\0x", 4));
  EXPECT_EQ(CopyBytes(comm, 0), "");
}

}  // namespace
}  // namespace travik::sensors
