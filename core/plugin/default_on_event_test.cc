#include <gtest/gtest.h>

#include "core/plugin/testing/stub_host.h"

namespace zoral::plugins {
namespace {

// Implements the Linux entry only, as signatures that rely on the default `on_event` do.
struct LinuxOnlySig : Signature {
  int linux_calls = 0;
  std::string_view name() const override { return "special_test_sig"; }
  std::string_view type_name() const override { return "LinuxOnlySig"; }
  std::size_t object_size() const override { return sizeof(*this); }
  types::LazyString description(const MarkList&) const override { return {}; }
  std::string_view uuid() const override { return ""; }
  bool on_linux_event(PluginHost&, context::LinuxHostContextFields&, const Event&, const TriggerReason&) override {
    ++linux_calls;
    return true;
  }
};

TEST(DefaultOnEvent, OnlyALinuxHostWithItsPartReachesTheLinuxEntry) {
  struct Case {
    std::string name;
    Platform platform;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"macOS host", Platform::Macos},
           {"Windows host", Platform::Windows},
           {"Linux host without its part", Platform::Linux},
       }) {
    testing::StubHost host(c.platform);
    LinuxOnlySig sig;
    EXPECT_FALSE(sig.on_event(host, Event{}, TriggerReason::normal())) << c.name;
    EXPECT_EQ(sig.linux_calls, 0) << c.name;
  }
}

}  // namespace
}  // namespace zoral::plugins
