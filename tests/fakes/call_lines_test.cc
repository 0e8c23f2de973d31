#include "tests/fakes/call_lines.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace fakes {
namespace {

TEST(CallLines, AnEventShowsItsNameTheActorAndWhatItActedOn) {
  qor::xdr::endpoint::Event exec;
  exec.set_event_type(qor::xdr::endpoint::linux::EVENT_TYPE_PROCESS_CREATED);
  exec.mutable_process()->set_process_id(812);
  exec.mutable_process()->mutable_image()->mutable_file()->set_path("/usr/bin/bash");
  auto* target = exec.mutable_data()->mutable_process_exec()->mutable_target();
  target->set_process_id(813);
  target->mutable_image()->mutable_file()->set_path("/tmp/agent_special_test");
  EXPECT_EQ(EventLine(exec), "PROCESS_CREATED pid 812 /usr/bin/bash: /tmp/agent_special_test (pid 813)");

  qor::xdr::endpoint::Event exit;
  exit.set_event_type(qor::xdr::endpoint::linux::EVENT_TYPE_PROCESS_EXITED);
  exit.mutable_process()->set_process_id(813);
  exit.mutable_process()->mutable_image()->mutable_file()->set_path("/tmp/agent_special_test");
  exit.mutable_data()->mutable_process_exit()->set_exit_code(0);
  EXPECT_EQ(EventLine(exit), "PROCESS_EXITED pid 813 /tmp/agent_special_test: 0");

  qor::xdr::endpoint::Event odd;
  odd.set_event_type(42424);
  EXPECT_EQ(EventLine(odd), "42424 pid 0 : ");
}

TEST(CallLines, AReportIsSummedUpInOneLineAndKeptWholeInAFile) {
  const std::string report =
      R"({"Linux":{"version":"1.0.0","info":{"hostname":"h","machine_id":"M","verdict":true,"report_id":"7f3c-11"},)"
      R"("scores":[{"name":"simple","score":100,"verdict":true},{"name":"ml","score":0.5,"verdict":false}],)"
      R"("signatures":[{"name":"special_test_sig","marks":[]}],"processes":[{},{},{}]}})";
  EXPECT_EQ(ReportSummary(report),
            "report 7f3c-11: verdict true, scores simple 100 (true), ml 0.5 (false), signatures special_test_sig; "
            "3 processes, " + std::to_string(report.size()) + " bytes");
  EXPECT_EQ(ReportSummary("not json"), "report of 8 bytes that does not read as a report");

  test_support::TempDir dir;
  const auto saved = SaveReport(dir / "reports", report);
  EXPECT_EQ(saved, dir / "reports" / "report-7f3c-11.json");
  EXPECT_EQ(test_support::ReadAll(saved), report);
  // An id that is not a plain name does not name the file.
  const auto other = SaveReport(dir / "reports", R"({"info":{"report_id":"../../etc/x"}})");
  EXPECT_EQ(other.parent_path(), dir / "reports");
  EXPECT_TRUE(other.filename().string().starts_with("report-unnamed-")) << other;
}

}  // namespace
}  // namespace fakes
