#include "server/endpoints/report_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace zoral::server {
namespace {

namespace fs = std::filesystem;

class ReportStoreTest : public testing::Test {
 protected:
  test_support::TempDir tmp_{"report-store-test"};
  std::string dir_ = tmp_.path().string();
};

TEST_F(ReportStoreTest, MakesAMissingDirectoryPrivate) {
  ReportStore store(dir_ + "/reports");
  ASSERT_TRUE(store.ensure_dir());
  struct stat st{};
  ASSERT_EQ(::stat(store.dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ReportStoreTest, RefusesALinkedOrForeignDirectory) {
  fs::create_directory(dir_ + "/real");
  fs::create_directory_symlink(dir_ + "/real", dir_ + "/link");
  auto linked = ReportStore(dir_ + "/link").ensure_dir();
  ASSERT_FALSE(linked);
  EXPECT_NE(linked.error().to_string().find("symbolic link"), std::string::npos);
  if (::geteuid() == 0) {
    fs::create_directory(dir_ + "/foreign");
    ASSERT_EQ(::chown((dir_ + "/foreign").c_str(), 65534, 65534), 0);
    auto foreign = ReportStore(dir_ + "/foreign").ensure_dir();
    ASSERT_FALSE(foreign);
    EXPECT_NE(foreign.error().to_string().find("owned by another user"), std::string::npos);
    // Nothing is read from (or deleted in) a directory that is refused.
    std::ofstream(dir_ + "/foreign/r.json") << "{}";
    EXPECT_FALSE(ReportStore(dir_ + "/foreign").claim_reports(1));
    EXPECT_TRUE(fs::exists(dir_ + "/foreign/r.json"));
  }
}

std::string read(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A file that cannot be a report is moved aside, never deleted and never followed: a link
// could point at a file the reports must not carry off the host.
TEST_F(ReportStoreTest, MovesAsideWhatCannotBeReadAndFollowsNoLink) {
  ReportStore store(dir_ + "/reports");
  ASSERT_TRUE(store.ensure_dir());
  const std::string r = store.dir();
  std::ofstream(dir_ + "/secret") << R"({"secret":true})";
  std::ofstream(r + "/bad.json") << "{not json";
  std::ofstream(r + "/good.json") << R"({"ok":true})";
  std::ofstream(r + "/.json") << "{}";
  fs::create_directory(r + "/dir.json");
  fs::create_symlink(dir_ + "/secret", r + "/link.json");
  ASSERT_EQ(::mkfifo((r + "/fifo.json").c_str(), 0600), 0);

  auto got = store.claim_reports(10);
  ASSERT_TRUE(got) << got.error().to_string();
  ASSERT_EQ(got->reports().size(), 1u);
  EXPECT_EQ(got->reports().front().path, r + "/good.json");
  for (std::string name : {"bad.json", "link.json", "fifo.json"}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(r + "/" + name))) << name;
    EXPECT_TRUE(fs::exists(fs::symlink_status(r + "/bad/" + name))) << name;
  }
  EXPECT_EQ(read(r + "/bad/bad.json"), "{not json");
  EXPECT_TRUE(fs::is_symlink(r + "/bad/link.json"));
  EXPECT_EQ(read(dir_ + "/secret"), R"({"secret":true})");
  EXPECT_TRUE(fs::exists(r + "/good.json")) << "kept until delivered";

  // A later bad file of the same name keeps the earlier one.
  std::ofstream(r + "/bad.json") << "[";
  EXPECT_TRUE(store.claim_reports(10));
  EXPECT_EQ(read(r + "/bad/bad.json"), "{not json");
  EXPECT_EQ(read(r + "/bad/bad.json.1"), "[");
  struct stat st{};
  ASSERT_EQ(::stat((r + "/bad").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ReportStoreTest, AClaimHoldsItsReportsUntilDelivered) {
  ReportStore store(dir_);
  ReportStore copy = store;  // as each endpoint holds its own
  for (int i = 0; i < 5; ++i) std::ofstream(dir_ + "/" + std::to_string(i) + ".json") << i;
  auto count = [&] {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir_)) n += e.path().extension() == ".json";
    return n;
  };
  {
    auto first = store.claim_reports(2);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->reports().size(), 2u);
    auto second = copy.claim_reports(10);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->reports().size(), 3u) << "what another claim holds is not handed out twice";
    EXPECT_TRUE(store.claim_reports(10)->reports().empty());
    ASSERT_TRUE(second->delivered());
    EXPECT_EQ(count(), 2u);
  }  // the first claim is dropped undelivered: its reports stay
  EXPECT_EQ(count(), 2u);
  auto again = store.claim_reports(0);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->reports().empty());
  again = store.claim_reports(10);
  ASSERT_EQ(again->reports().size(), 2u);
  // Every file goes, even after one that is gone already; the failure is still told.
  fs::remove(again->reports().front().path);
  EXPECT_FALSE(again->delivered());
  EXPECT_EQ(count(), 0u);
}

TEST_F(ReportStoreTest, CopiesOfAStoreTakeOneStreamTurnAtATime) {
  ReportStore store(dir_);
  ReportStore copy = store;  // as each endpoint holds its own
  auto first = store.stream_turn(std::chrono::milliseconds(1));
  ASSERT_TRUE(first);
  EXPECT_FALSE(copy.stream_turn(std::chrono::milliseconds(1))) << "the copy waits for the store's turn";
  EXPECT_TRUE(ReportStore(dir_).stream_turn(std::chrono::milliseconds(1))) << "another store has turns of its own";
  first.reset();
  EXPECT_TRUE(copy.stream_turn(std::chrono::milliseconds(1)));
}

}  // namespace
}  // namespace zoral::server
