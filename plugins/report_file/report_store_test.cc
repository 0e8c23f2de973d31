// The endpoints read report files with their own store; what this plugin writes is what they
// hand out.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/serde/json.h"
#include "plugins/report_file/file.h"
#include "plugins/report_file/report_json.h"
#include "plugins/report_file/test_support.h"
#include "server/endpoints/report_store.h"
#include "tests/support/temp_dir.h"

namespace zoral::plugins::report_file {
namespace {

namespace fs = std::filesystem;
using namespace fixtures;  // NOLINT

TEST(ReportFilesAtTheEndpoints, AreReadBackAndRemovedByTheReportStore) {
  test_support::TempDir tmp("report-file-store");
  const std::string root = tmp.path().string();
  const std::string dir = root + "/reports";
  File plugin;
  ASSERT_TRUE(plugin.set_settings(*serde::parse_json(R"({"reports_dir":")" + dir + R"("})")));

  ::qor::xdr::endpoint::Event agent;
  agent.set_event_id("a-1");
  agent.mutable_data()->mutable_file_write();
  report::LinuxReport body = empty_linux();
  body.signatures = {signature_with(proto_event(agent))};
  const report::Report report = linux_report(std::move(body));
  ASSERT_TRUE(plugin.write_report(report));
  ASSERT_TRUE(plugin.write_report(report));

  server::ReportStore store(plugin.current_reports_dir());
  auto first = store.claim_reports(1);
  ASSERT_TRUE(first) << first.error().to_string();
  ASSERT_EQ(first->reports().size(), 1u);
  EXPECT_EQ(serde::to_json(first->reports().front().value), report_file_json(report));
  ASSERT_TRUE(first->delivered());

  // The tmp directory is never taken for a report.
  auto rest = store.claim_reports(10);
  ASSERT_TRUE(rest);
  ASSERT_EQ(rest->reports().size(), 1u);
  EXPECT_EQ(serde::to_json(rest->reports().front().value), report_file_json(report));
  ASSERT_TRUE(rest->delivered());
  EXPECT_TRUE(fs::is_empty(dir + "/tmp"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace zoral::plugins::report_file
