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
    EXPECT_FALSE(ReportStore(dir_ + "/foreign").load_reports(1, true));
    EXPECT_TRUE(fs::exists(dir_ + "/foreign/r.json"));
  }
}

TEST_F(ReportStoreTest, SkipsAndRemovesUnreadableReports) {
  ReportStore store(dir_);
  std::ofstream(dir_ + "/bad.json") << "{not json";
  std::ofstream(dir_ + "/good.json") << R"({"ok":true})";
  std::ofstream(dir_ + "/.json") << "{}";
  fs::create_directory(dir_ + "/dir.json");
  auto got = store.load_reports(10, false);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ(got->front().path, dir_ + "/good.json");
  EXPECT_FALSE(fs::exists(dir_ + "/bad.json"));
  EXPECT_TRUE(fs::exists(dir_ + "/good.json"));  // kept until removed after hand-over
  EXPECT_TRUE(store.load_reports(0, true)->empty());
  auto removed = store.remove_reports({dir_ + "/good.json", dir_ + "/missing.json"});
  EXPECT_FALSE(removed);
  EXPECT_FALSE(fs::exists(dir_ + "/good.json"));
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
