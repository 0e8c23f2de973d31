#include "edr/plugins/common/plugin_base.h"

#include <bpf/libbpf.h>
#include <gtest/gtest.h>

namespace travik::sensors {
namespace {

class FakeContext final : public plugin::Context {
 public:
  explicit FakeContext(bool debug, plugin::Config config) : debug_(debug), config_(std::move(config)) {}
  const plugin::Config& Config() const override { return config_; }
  std::shared_ptr<travik::Console> Console() const override { return nullptr; }
  travik::Context& CoreContext() const override { return core_; }
  std::optional<std::chrono::system_clock::time_point> Deadline() const override { return std::nullopt; }
  bool DebugEnabled() const override { return debug_; }
  std::stop_token Done() const override { return {}; }
  plugin::Environment& Env() const override { return env_; }
  std::shared_ptr<const travik::Config> EpConfig() const override { return nullptr; }
  std::shared_ptr<const EndpointInfo> EpInfo() const override { return nullptr; }
  MaybeError Err() const override { return std::nullopt; }
  std::shared_ptr<Pool> OrderingPool() const override { return nullptr; }
  Result<void> SaveConfig(const nlohmann::json&) override { return Ok(); }
  void SetDebugMode(bool on) override { debug_ = on; }
  std::shared_ptr<travik::SystemState> SystemState() const override { return nullptr; }
  std::shared_ptr<travik::WorkPool> WorkPool() const override { return nullptr; }

 private:
  bool debug_;
  plugin::Config config_;
  mutable travik::Context core_;
  mutable plugin::Environment env_;
};

TEST(SensorPlugin, TakesDebugAndConfigurationFromItsContext) {
  FakeContext ctx(true, {{"rules", {{"ignore", nlohmann::json::array()}}}});
  auto p = Plugin::NewPlugin(ctx);
  EXPECT_TRUE(p->DebugEnabled());
  EXPECT_TRUE(p->Config.contains("rules"));
  EXPECT_EQ(p->ClientTask, nullptr);
  p->SetDebugMode(false);
  EXPECT_FALSE(p->DebugEnabled());
}

TEST(SensorPlugin, PostingWithoutAControllerFails) {
  FakeContext ctx(false, nlohmann::json::object());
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
