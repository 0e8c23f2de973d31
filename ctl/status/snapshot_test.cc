#include "ctl/status/snapshot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "edr/core/log_capture_for_test.h"
#include "tests/support/temp_dir.h"

namespace travik::ctl {
namespace {

// A /proc tree with one process, 4242.
class FixtureProc : public ::testing::Test {
 protected:
  void SetUp() override {
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
    const int64_t hz = ::sysconf(_SC_CLK_TCK);
    // Booted 1000 s ago; the process started 800 s ago and used 200 s of CPU
    // (100 s user, 50 s system, 50 s waiting for block I/O): a quarter.
    dir_.Write("proc/stat", "cpu 1 2 3\nbtime " + std::to_string(now - 1000) + "\n");
    std::string stat = "4242 (travik x) S";
    for (int field = 4; field <= 52; ++field) {
      int64_t v = 0;
      if (field == 14) v = 100 * hz;
      if (field == 15 || field == 42) v = 50 * hz;
      if (field == 22) v = (1000 - 800) * hz;
      stat += " " + std::to_string(v);
    }
    dir_.Write("proc/4242/stat", stat + "\n");
    dir_.Write("proc/4242/statm", "300 100 10 1 0 50 0\n");
    dir_.Write("proc/meminfo", "MemTotal:       1000 kB\nMemFree: 1 kB\n");
    std::filesystem::create_directories(dir_ / "proc/4242/fd");
    for (const char* fd : {"0", "1", "2"}) dir_.Write(std::string("proc/4242/fd/") + fd, "");
    dir_.Write("proc/4242/net/dev",
               "Inter-|   Receive |  Transmit\n face |bytes packets|bytes\n"
               "    lo: 500 1 0 0 0 0 0 0 1000 1 0 0 0 0 0 0\n"
               "  eth0: 12 1 0 0 0 0 0 0 24 1 0 0 0 0 0 0\n");
  }
  std::filesystem::path Proc() const { return dir_ / "proc"; }
  test_support::TempDir dir_;
};

TEST_F(FixtureProc, ProcessFiguresFromItsFiles) {
  log::ScopedLogCapture capture;
  edrMetrics m;
  collectSystemMetrics(m, 4242, Proc());
  ASSERT_TRUE(m.SystemInfo);
  EXPECT_EQ(m.SystemInfo->OpenFds, 3);
  EXPECT_NEAR(m.SystemInfo->CPUUsagePercents, 25, 0.05);
  const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  EXPECT_EQ(m.SystemInfo->MemVirt, 300 * page);
  EXPECT_EQ(m.SystemInfo->MemRSS, 100 * page);
  EXPECT_FLOAT_EQ(static_cast<float>(m.SystemInfo->MemUsagePercents), 100.0f * 100 * page / 1024000);
  EXPECT_TRUE(capture.sink().Records().empty());
}

TEST_F(FixtureProc, NetworkCountersAndQueues) {
  log::ScopedLogCapture capture;
  edrMetrics m;
  collectNetMetrics(m, 4242, Proc());
  ASSERT_TRUE(m.NetInfo);
  EXPECT_EQ(m.NetInfo->BytesSent, 1024u);
  EXPECT_EQ(m.NetInfo->BytesReceived, 512u);
  EXPECT_EQ(m.NetInfo->NetDevStats.at("eth0").BytesSent, 24u);
  EXPECT_FALSE(m.NetInfo->NetFilterQueues) << "no queue file: absent, quietly";
  EXPECT_TRUE(capture.sink().Records().empty());

  dir_.Write("proc/4242/net/netfilter/nfnetlink_queue",
             "    0  12345     3 2 65531     7     1       99  1\nshort line\n");
  edrMetrics again;
  collectNetMetrics(again, 4242, Proc());
  ASSERT_TRUE(again.NetInfo->NetFilterQueues);
  ASSERT_EQ(again.NetInfo->NetFilterQueues->size(), 1u);
  const nfqLayout& q = again.NetInfo->NetFilterQueues->front();
  EXPECT_EQ(std::vector<std::string>({q.QueueNum, q.PeerPortID, q.QueueTotal, q.CopyMode, q.CopyRange,
                                      q.QueueDropped, q.UserDropped, q.IDSequence}),
            std::vector<std::string>({"0", "12345", "3", "2", "65531", "7", "1", "99"}));
}

TEST_F(FixtureProc, AProcessNotVisibleLogsEachStepAndLeavesZeros) {
  log::ScopedLogCapture capture;
  edrMetrics m;
  collectSystemMetrics(m, 999, Proc());
  collectNetMetrics(m, 999, Proc());
  EXPECT_EQ(m.SystemInfo->OpenFds, 0);
  EXPECT_EQ(m.SystemInfo->MemRSS, 0u);
  EXPECT_TRUE(m.NetInfo->NetDevStats.empty());
  EXPECT_FALSE(m.NetInfo->NetFilterQueues);
  std::vector<std::string> messages;
  for (const auto& r : capture.sink().Records()) messages.push_back(r.message.substr(0, r.message.find(':')));
  EXPECT_EQ(messages, (std::vector<std::string>{"Error while collecting metrics", "Unable to collect num of fds",
                                                "Unable to collect CPU usage", "Unable to collect memory usage",
                                                "Unable to find proc entry"}));
}

}  // namespace
}  // namespace travik::ctl
