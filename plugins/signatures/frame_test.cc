#include "plugins/signatures/frame.h"

#include <gtest/gtest.h>

#include "core/context/test_support.h"
#include "plugins/signatures/fake_host.h"

namespace zoral::plugins::signatures {
namespace {

using context::testing::agent_process;
using context::testing::engine_event;
using context::testing::exec_event;
using testing::FakeHost;

Signature::MarkList marks_with(std::vector<std::optional<std::int32_t>> scores) {
  Signature::MarkList out;
  for (auto s : scores) {
    auto m = std::make_shared<marks::Mark>(marks::Mark::new_(Event{}));
    m->severity = s;
    out.push_back(std::move(m));
  }
  return out;
}

TEST(SignatureFrame, SeverityFromMarks) {
  struct Case {
    std::string name;
    std::vector<std::optional<std::int32_t>> scores;
    std::int32_t sum, max;
  };
  constexpr auto kBig = std::numeric_limits<std::int32_t>::max();
  for (const Case& c : std::initializer_list<Case>{
           {"no marks", {}, 0, 0},
           {"absent scores", {std::nullopt, std::nullopt}, 0, 0},
           {"scores", {30, std::nullopt, 20}, 50, 30},
           {"negative with absent", {-5, std::nullopt}, -5, 0},
           {"all negative", {-5, -2}, -7, -2},
           {"sum saturates", {kBig, kBig}, kBig, kBig},
       }) {
    const auto marks = marks_with(c.scores);
    EXPECT_EQ(severity_sum(marks), c.sum) << c.name;
    EXPECT_EQ(severity_max(marks), c.max) << c.name;
  }
}

// Two hand-written signatures from the catalogue, one valued by the sum of its marks and one by
// a fixed number, marking every exec with two rules.
class SumSig final : public HandWritten<SumSig> {
 public:
  static constexpr std::string_view kName = "ld_preload";
  static constexpr std::string_view kTypeName = "LdPreload";
  static constexpr SeverityKind kSeverity = SeverityKind::Sum;
  bool on_event(PluginHost& host, const Event& event, const TriggerReason&) override {
    if (!linux_context(host)) return false;
    const pb::Event* agent = agent_event(event);
    if (!agent || !agent->data().has_process_exec()) return false;
    insert_with_active_ttl(host, make_mark(event, description_text(), 30));
    insert_with_active_ttl(host, make_mark(event, "second rule"));
    return true;
  }
};

class MaxSig final : public HandWritten<MaxSig> {
 public:
  static constexpr std::string_view kName = "ssh_bruteforce_attempts";
  static constexpr std::string_view kTypeName = "SshBruteforceAttempts";
  static constexpr SeverityKind kSeverity = SeverityKind::Max;
};

class FixedSig final : public HandWritten<FixedSig> {
 public:
  static constexpr std::string_view kName = "upx_environ";
  static constexpr std::string_view kTypeName = "UpxEnviron";
  static constexpr SeverityKind kSeverity = SeverityKind::Fixed;
};

TEST(SignatureFrame, IdentityComesFromTheCatalogue) {
  SumSig sum;
  MaxSig max;
  FixedSig fixed;
  EXPECT_EQ(sum.name(), "ld_preload");
  EXPECT_EQ(sum.debug(), "LdPreload");
  EXPECT_EQ(sum.description({}).value,
            std::optional<std::string>("A process is launched with LD_PRELOAD environmental variable which might be "
                                       "used by threat actors for code injection"));
  EXPECT_EQ(sum.mitre({}), (std::vector<std::string>{"T1548", "T1574"}));
  EXPECT_EQ(max.mitre({}), (std::vector<std::string>{"T1021/004"}));
  const auto marks = marks_with({10, std::nullopt, 25});
  EXPECT_EQ(sum.severity(marks), 35);
  EXPECT_EQ(max.severity(marks), 25);
  EXPECT_EQ(fixed.severity(marks), 60);
  EXPECT_EQ(sum.severity({}), 0);
  EXPECT_EQ(max.severity(marks_with({std::nullopt})), 0);
  EXPECT_EQ(fixed.severity({}), 60);
}

TEST(SignatureFrame, GatingAndInsertion) {
  const Event exec = engine_event(exec_event(agent_process("sh", 10), agent_process("c", 11, "sh", "/bin/c"), 11), 5);
  struct Case {
    std::string name;
    Platform platform;
    Event event;
    bool examined;
  };
  for (const Case& c : std::vector<Case>{
           {"linux exec", Platform::Linux, exec, true},
           {"windows host", Platform::Windows, exec, false},
           {"macos host", Platform::Macos, exec, false},
           {"not an agent event", Platform::Linux, Event{}, false},
       }) {
    FakeHost host(c.platform);
    if (c.platform == Platform::Linux) host.upkeep(c.event);
    SumSig sig;
    EXPECT_EQ(sig.on_event(host, c.event, TriggerReason{}), c.examined) << c.name;
    const auto marks = host.active_marks("ld_preload");
    if (!c.examined) {
      EXPECT_TRUE(host.fields.marks.active.empty()) << c.name;
      continue;
    }
    // Each rule's mark on its own, with its own description and score, bound to the process.
    ASSERT_EQ(marks.size(), 2u) << c.name;
    EXPECT_EQ(sig.severity(marks), 30) << c.name;
    std::set<std::optional<std::string>> descriptions;
    for (const auto& m : marks) {
      descriptions.insert(m->description ? m->description->value : std::nullopt);
      ASSERT_TRUE(m->process) << c.name;
      EXPECT_EQ(m->group_id, std::optional<std::uint64_t>(11)) << c.name;
    }
    EXPECT_EQ(descriptions, (std::set<std::optional<std::string>>{std::string(sig.description_text()),
                                                                    std::string("second rule")}));
  }
}

}  // namespace
}  // namespace zoral::plugins::signatures
