#include <gtest/gtest.h>

#include "core/context/plugin_host_impl.h"
#include "plugins/scoring/test_signatures.h"
#include "plugins/scoring/scoring.h"
#include "plugins/scoring/settings.h"

namespace zoral::plugins::scoring {
namespace {

using testing::StubHost;
using testing::FixedSignature;
using testing::mark_of;

class UserSigmaScoring : public ::testing::Test {
 protected:
  void TearDown() override { set_user_sigma_threshold(kUserSigmaDefaultThreshold); }
};

enum class Proc { None, Linux, Macos, Windows };

// One user rule: its severity, whether a signature of that name is loaded, and the processes
// its marks concern (an empty list: the rule is in the table with no marks left).
struct Rule {
  std::int32_t severity;
  bool loaded = true;
  std::vector<std::pair<Proc, std::string>> marks = {{Proc::None, ""}};
  bool counts = true;  // whether the rule counts with its marks
};

marks::Mark mark_with(const std::string& id, Proc kind, const std::string& uid) {
  marks::Mark m = mark_of(id);
  serde::Value raw = serde::Value::object();
  raw.set("unique_id", serde::Value::string(uid));
  switch (kind) {
    case Proc::None: break;
    case Proc::Linux: {
      types::linux::Process p;
      p.unique_id = uid;
      m.process = marks::linux_process(std::move(p));
      break;
    }
    case Proc::Macos: m.process = types::macos_process(types::macos::Process{raw}); break;
    case Proc::Windows: m.process = types::windows_process(types::windows::Process{raw}); break;
  }
  return m;
}

TEST_F(UserSigmaScoring, LargestRuleSeverityAgainstAnInclusiveThreshold) {
  struct Case {
    std::string name;
    std::vector<Rule> rules;
    float score;
    bool verdict;
    std::set<std::string> used;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"no user rule marks", {}, 0.0F, false, {}},
           {"largest counts", {{10}, {20}}, 20.0F, true, {}},
           {"equal to threshold", {{16}}, 16.0F, true, {}},
           {"below threshold", {{15}}, 15.0F, false, {}},
           {"all negative", {{-4}, {-2}}, -2.0F, false, {}},
           {"a rule that does not count takes part with 0", {{-3}, {50, true, {}}}, 0.0F, false, {}},
           {"unloaded module", {{90, false, {{Proc::Linux, "p9"}}}}, 0.0F, false, {}},
           {"a rule whose marks do not count is 0 and names no process",
            {{90, true, {{Proc::Linux, "p9"}}, false}, {10, true, {{Proc::Linux, "p1"}}}},
            10.0F,
            false,
            {"p1"}},
           {"a counted negative rule beside one that does not count gives 0",
            {{-3}, {50, true, {{Proc::None, ""}}, false}},
            0.0F,
            false,
            {}},
           {"processes of every counted rule, once each",
            {{10, true, {{Proc::Linux, "p1"}, {Proc::Linux, "p2"}}}, {20, true, {{Proc::Linux, "p1"}}}},
            20.0F,
            true,
            {"p1", "p2"}},
           {"only Linux records name processes",
            {{17, true, {{Proc::Macos, "m"}, {Proc::Windows, "w"}, {Proc::None, ""}, {Proc::Linux, ""}}}},
            17.0F,
            true,
            {""}},
       }) {
    StubHost host;
    SignatureTable own, module;
    own.add(std::make_unique<FixedSignature>("builtin", 500));
    host.table.insert_with_ttl("builtin", mark_of("b"), marks::Marks::ttl(), marks::Marks::active_ttl());
    int n = 0, m = 0;
    for (const Rule& r : c.rules) {
      const std::string name = "rule_" + std::to_string(n++);
      if (r.loaded) module.add(std::make_unique<FixedSignature>(name, r.severity, r.counts));
      host.table.user_sigma_marks[name];
      for (const auto& [kind, uid] : r.marks)
        host.table.insert_user_sigma_mark(name, mark_with("e" + std::to_string(m++), kind, uid));
    }
    auto report = make_user_sigma()->score(host, {&own, &module});
    ASSERT_TRUE(report) << c.name;
    EXPECT_EQ(report->name, "user_sigma") << c.name;
    EXPECT_TRUE(report->is_user_sigma) << c.name;
    EXPECT_TRUE(report->consider) << c.name;
    EXPECT_EQ(report->score, c.score) << c.name;
    EXPECT_EQ(report->verdict, c.verdict) << c.name;
    ASSERT_TRUE(report->used_processes) << c.name;
    EXPECT_EQ(*report->used_processes, c.used) << c.name;
  }
}

TEST_F(UserSigmaScoring, TheHostsOwnSignatureWinsTheLookup) {
  StubHost host;
  SignatureTable own, module;
  own.add(std::make_unique<FixedSignature>("rule", 30));
  module.add(std::make_unique<FixedSignature>("rule", 5));
  host.table.insert_user_sigma_mark("rule", mark_of("x"));
  auto report = make_user_sigma()->score(host, {&own, &module});
  ASSERT_TRUE(report);
  EXPECT_EQ(report->score, 30.0F);
}

TEST_F(UserSigmaScoring, ThresholdFromSettings) {
  StubHost host;
  SignatureTable module;
  module.add(std::make_unique<FixedSignature>("rule", 20));
  host.table.insert_user_sigma_mark("rule", mark_of("x"));
  set_user_sigma_threshold(20.0F);
  EXPECT_TRUE(make_user_sigma()->score(host, {&module})->verdict);
  set_user_sigma_threshold(20.5F);
  EXPECT_FALSE(make_user_sigma()->score(host, {&module})->verdict);
  set_user_sigma_threshold(std::nullopt);
  EXPECT_TRUE(make_user_sigma()->score(host, {&module})->verdict);
}

// The engine's own host context answers the read-only marks lookup the plugin relies on.
TEST_F(UserSigmaScoring, WeighsTheUserMarksOfTheEnginesHostContext) {
  context::HostContext ctx = context::HostContext::default_for_platform(context::HostPlatformType::Linux);
  ctx.generic().linux_part()->marks.insert_user_sigma_mark("rule", mark_with("x", Proc::Linux, "p1"));
  context::ContextPluginHost host(ctx);
  SignatureTable module;
  module.add(std::make_unique<FixedSignature>("rule", 20));
  auto report = make_user_sigma()->score(host, {&module});
  ASSERT_TRUE(report);
  EXPECT_EQ(report->score, 20.0F);
  EXPECT_TRUE(report->verdict);
  EXPECT_EQ(report->used_processes, (std::set<std::string>{"p1"}));
}

}  // namespace
}  // namespace zoral::plugins::scoring
