#include "plugins/signatures/test_signature.h"

#include <gtest/gtest.h>

#include "core/context/test_support.h"
#include "plugins/signatures/fake_host.h"

namespace zoral::plugins::signatures {
namespace {

using context::testing::agent_process;
using context::testing::engine_event;
using context::testing::exec_event;
using testing::FakeHost;
using types::ioc::Ioc;

constexpr std::string_view kName = "special_test_sig";

// Runs an exec of `image` through the host's upkeep and the signature.
bool run_exec(FakeHost& host, Signature& sig, const std::string& image, bool in_table = true) {
  auto event = engine_event(exec_event(agent_process("shell", 100), agent_process("child", 200, "shell", image), 200), 50);
  if (in_table) host.upkeep(event);
  return sig.on_event(host, event, TriggerReason{});
}

TEST(SpecialTestSig, MarksLaunchesFromPathsEndingInTheTestPath) {
  struct Case {
    std::string image;
    bool marked;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"/tmp/agent_special_test", true},
           {"/var/tmp/agent_special_test", true},
           {"/home/u/tmp/agent_special_test", true},
           {"/tmp/agent_special_test.sh", false},
           {"/tmp/agent_special_test/run", false},
           {"/tmp/agent_special_tester", false},
           {"/tmp/Agent_Special_Test", false},
           {"/TMP/agent_special_test", false},
           {"tmp/agent_special_test", false},
           {"", false},
       }) {
    FakeHost host;
    auto sig = make_special_test_sig();
    EXPECT_FALSE(run_exec(host, *sig, c.image)) << c.image;
    const auto marks = host.active_marks(kName);
    EXPECT_EQ(marks.size(), c.marked ? 1u : 0u) << c.image;
  }
}

TEST(SpecialTestSig, TheMarkCarriesTwoFixedIndicatorsAndTheLaunchedProcess) {
  FakeHost host;
  auto sig = make_special_test_sig();
  ASSERT_FALSE(run_exec(host, *sig, "/var/tmp/agent_special_test"));
  const auto marks = host.active_marks(kName);
  ASSERT_EQ(marks.size(), 1u);
  const marks::Mark& m = *marks[0];
  EXPECT_EQ(m.iocs, (marks::IocSet{Ioc{Ioc::Kind::Process, "test_ioc_process"},
                                   Ioc{Ioc::Kind::Path, "/tmp/agent_special_test"}}));
  EXPECT_FALSE(m.description);
  EXPECT_FALSE(m.severity);
  // Bound to the launched process and its group, with the standard lifetimes.
  ASSERT_TRUE(m.process);
  ASSERT_EQ(m.process->v.index(), 1u);
  EXPECT_EQ(std::get<1>(m.process->v).value.unique_id, "child");
  EXPECT_EQ(m.group_id, std::optional<std::uint64_t>(200));
  EXPECT_EQ(m.host_timestamp, (SystemTime{1234, 0}));
  EXPECT_EQ(m.active_until.get(), std::optional<SystemTime>(SystemTime{50 + 120, 0}));
}

TEST(SpecialTestSig, ReportShowsItsIdentity) {
  FakeHost host;
  auto sig = make_special_test_sig();
  run_exec(host, *sig, "/tmp/agent_special_test");
  auto report = sig->report(host.active_marks(kName), {});
  ASSERT_TRUE(report);
  EXPECT_EQ(report->name, kName);
  EXPECT_EQ(report->description.value, std::optional<std::string>("Special signature for testing"));
  EXPECT_EQ(report->mitre, (std::vector<std::string>{"T1548"}));
  EXPECT_EQ(report->severity, 900);
  ASSERT_EQ(report->marks.size(), 1u);
  EXPECT_FALSE(report->marks[0].description);
  EXPECT_FALSE(report->marks[0].severity);
  EXPECT_EQ(sig->severity({}), 900);
}

TEST(SpecialTestSig, LeavesEverythingButALaunchOfAStoredProcess) {
  namespace pb = ::qor::xdr::endpoint;
  const pb::Process test_process = agent_process("p", 300, "", "/tmp/agent_special_test");
  auto file_event = [&](auto fill) {
    pb::Event e;
    e.set_event_id("f");
    *e.mutable_process() = test_process;
    fill(*e.mutable_data());
    return engine_event(e, 60);
  };
  pb::Event exec_without_target;
  *exec_without_target.mutable_process() = test_process;
  exec_without_target.mutable_data()->mutable_process_exec();
  pb::Event no_data;
  *no_data.mutable_process() = test_process;

  struct Case {
    std::string name;
    Event event;
  };
  const std::vector<Case> cases = {
      {"file write", file_event([](pb::EventData& d) {
         d.mutable_file_write()->mutable_target()->set_path("/tmp/agent_special_test");
       })},
      {"file open", file_event([](pb::EventData& d) {
         d.mutable_file_open()->mutable_file()->set_path("/tmp/agent_special_test");
       })},
      {"exec without target", engine_event(exec_without_target, 60)},
      {"no platform event", engine_event(no_data, 60)},
      {"not an agent event", Event{}},
  };
  for (const Case& c : cases) {
    FakeHost host;
    host.upkeep(c.event);
    auto sig = make_special_test_sig();
    EXPECT_FALSE(sig->on_event(host, c.event, TriggerReason{})) << c.name;
    EXPECT_TRUE(host.active_marks(kName).empty()) << c.name;
  }
  // The launched process missing from the process table.
  FakeHost host;
  auto sig = make_special_test_sig();
  EXPECT_FALSE(run_exec(host, *sig, "/tmp/agent_special_test", /*in_table=*/false));
  EXPECT_TRUE(host.active_marks(kName).empty());
}

TEST(SpecialTestSig, OtherPlatformsAreLeftAlone) {
  for (Platform p : {Platform::Windows, Platform::Macos}) {
    FakeHost host(p);
    auto sig = make_special_test_sig();
    EXPECT_FALSE(run_exec(host, *sig, "/tmp/agent_special_test"));
    EXPECT_TRUE(host.fields.marks.active.empty());
  }
}

TEST(SpecialTestSig, CommonOperations) {
  auto sig = make_special_test_sig();
  EXPECT_EQ(sig->name(), kName);
  EXPECT_EQ(sig->debug(), "SpecialTestSig");
  EXPECT_EQ(sig->uuid(), "");
  EXPECT_FALSE(sig->state_schema());
  EXPECT_FALSE(sig->set_settings(serde::Value::object()).ok());
  EXPECT_EQ(sig->set_settings(serde::Value::object()).error().to_string(), "settings for special_test_sig were not set");
  EXPECT_EQ(sig->interested_kinds(), std::vector<std::size_t>{types::events::kProtoKind});
}

}  // namespace
}  // namespace zoral::plugins::signatures
