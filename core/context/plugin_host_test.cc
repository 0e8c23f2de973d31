#include "core/context/plugin_host_impl.h"

#include <gtest/gtest.h>

#include "core/context/test_support.h"

namespace zoral::context {
namespace {

using namespace testing;

constexpr std::int64_t kT0 = 1700000000;

TEST(ContextPluginHost, PendingRequestsLeaveOnceInTheirStoredForm) {
  HostContext ctx = HostContext::default_for_platform(HostPlatformType::Linux);
  OutgoingRequest r;
  r.v.emplace<6>(sz::Case<"TerminateProcessByUniqueId", TerminateProcessByUniqueId>{{"u1"}});
  ctx.generic().requests_mut()->pending.insert({r, Validity::infinite()});
  ContextPluginHost host(ctx);
  auto taken = host.take_pending_requests();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(sz::to_json(taken[0]), R"({"TerminateProcessByUniqueId":{"Uid":"u1"}})");
  EXPECT_TRUE(host.take_pending_requests().empty());
  EXPECT_EQ(ctx.generic().requests_mut()->requested.size(), 1u);
}

TEST(ContextPluginHost, UserMarksAndUserSigmaMarks) {
  HostContext ctx = HostContext::default_for_platform(HostPlatformType::Linux);
  ContextPluginHost host(ctx);
  host.insert_user_mark({"e1", "rule title", "process.name:curl", 40});
  auto& m = ctx.generic().linux_part()->marks;
  ASSERT_EQ(m.user_marks.size(), 1u);
  EXPECT_EQ(m.user_marks[0].value.severity, 40);
  auto snapshot = host.report_snapshot();
  ASSERT_TRUE(snapshot);
  const auto& linux_host = std::get<report::LinuxHost>(*snapshot);
  ASSERT_EQ(linux_host.user_marks.size(), 1u);
  EXPECT_EQ(linux_host.info.machine_id, "unknown");

  marks::Mark sigma = marks::Mark::new_(engine_event(exit_event(agent_process("p", 9)), kT0));
  m.insert_user_sigma_mark("user_rule", std::move(sigma));
  EXPECT_EQ(host.user_sigma_marks("user_rule").size(), 1u);
  EXPECT_EQ(host.current_marks("user_rule").size(), 1u);  // no active marks of that name
  EXPECT_TRUE(host.active_marks("user_rule").empty());
  host.clear_user_sigma_marks();
  EXPECT_TRUE(host.current_marks("user_rule").empty());
  host.age_reported_marks(SystemTime{kT0, 0}, {}, {});
  EXPECT_TRUE(m.user_marks.empty());
}

TEST(InnerHostContext, OldStoredMarksAndDelayedTablesAreUpgraded) {
  auto read = sz::from_json<InnerHostContextEnum>(
      R"({"V3":{"Linux":{"struct_version":"V1","delayed":{"V1":{"pending":[],"done":[]}},)"
      R"("marks":{"struct_version":"V4","active":{},"history":{}}}}})");
  ASSERT_TRUE(read) << read.error().message();
  std::string written = sz::to_json(*read);
  EXPECT_NE(written.find(R"("delayed":{"V2":{"pending":[],"done":[]}})"), std::string::npos) << written;
  EXPECT_NE(written.find(R"("marks":{"struct_version":"V12","user_marks":[]})"), std::string::npos) << written;
}

}  // namespace
}  // namespace zoral::context
