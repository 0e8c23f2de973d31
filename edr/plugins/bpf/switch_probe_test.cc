#include "edr/plugins/bpf/switch_probe.h"

#include <gtest/gtest.h>

namespace travik::bpf {
namespace {

TEST(ParseCondition, RefusesWhatItCannotRead) {
  struct Case { std::string text, error; };
  for (const Case& c : std::initializer_list<Case>{
           {"< 4.17", "wrong condition <4.17"},
           {"~ 4.17.0", "Unrecognized op: ~"},
           {"4.17.0", "Unrecognized op: "},
       }) {
    auto sc = NewSwitchCondition(c.text);
    ASSERT_FALSE(sc.ok()) << c.text;
    EXPECT_EQ(sc.error().message(), c.error) << c.text;
  }
}

TEST(SwitchCondition, TestsVersionAndCapability) {
  struct Case { std::string text; KernelTarget target; bool want; };
  uint64_t k4_19_300 = 4 * 65536 + 19 * 256 + 255;
  for (const Case& c : std::initializer_list<Case>{
           {"< 4.20.0", {k4_19_300, false}, true},
           {"<4.17.0, >= 4.12.0", {4 * 65536 + 14 * 256, false}, true},
           {">= 4.17.0", {4 * 65536 + 14 * 256, false}, false},
           {">= 4.17.0, kprobe", {6 * 65536, true}, true},
           {">= 4.17.0, kprobe", {6 * 65536, false}, false},
           {"!kprobe", {6 * 65536, false}, true},
           {"== 5.4.0", {5 * 65536 + 4 * 256, false}, true},
       }) {
    auto sc = NewSwitchCondition(c.text);
    ASSERT_TRUE(sc.ok()) << c.text;
    EXPECT_EQ(sc->check(c.target), c.want) << c.text;
  }
}

TEST(ValidateSwitchProbe, FindsOverlapsWithinOneCapability) {
  struct Case { std::vector<std::string> texts; bool ok; };
  for (const Case& c : std::initializer_list<Case>{
           {{"<4.17.0, >= 4.12.0", ">= 4.17.0"}, true},
           {{"<= 4.17.0, >= 4.0.0", ">= 4.17.0"}, false},
           {{">= 4.17.0, kprobe", ">= 4.17.0, !kprobe"}, true},
           {{">= 4.17.0, kprobe", ">= 5.0.0"}, false},
           {{"< 4.0.0", ">= 5.0.0"}, true},
       }) {
    std::vector<SwitchCondition> conditions;
    for (const auto& t : c.texts) conditions.push_back(*NewSwitchCondition(t));
    EXPECT_EQ(ValidateSwitchProbe(conditions).ok(), c.ok) << c.texts[0] << " | " << c.texts[1];
  }
}

TEST(SwitchProbe, PicksTheBranchOfTheRunningKernel) {
  auto kp = Probe("kp"), tp = Probe("tp"), old = Probe("old");
  SwitchProbe sw({{">= 4.17.0, kprobe", {kp}}, {">= 4.17.0, !kprobe", {tp}}, {"< 4.0.0", {old}}});
  EXPECT_EQ(sw.GetProbes({6 * 65536, true}).at(0)->GetName(), "kp");
  EXPECT_EQ(sw.GetProbes({6 * 65536, false}).at(0)->GetName(), "tp");
  EXPECT_TRUE(sw.GetProbes({4 * 65536 + 256, false}).empty());  // the gap
  EXPECT_EQ(sw.GetAllProbes().size(), 3u);
}

TEST(BPFProbe, StatusOfUnattachedProbeIsItsFallbacks) {
  auto p = Probe("first");
  p->WithFallback(Probe("second"));
  auto st = p->GetStatus();
  ASSERT_EQ(st.size(), 1u);
  EXPECT_EQ(st[0].Name, "second");
  EXPECT_FALSE(st[0].Loaded);
  EXPECT_EQ(p->Attach().error().message(), "Program first is not loaded");
}

}  // namespace
}  // namespace travik::bpf
