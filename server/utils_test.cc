#include "server/utils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "server/globals.h"
#include "tests/support/temp_dir.h"

namespace zoral::server {
namespace {

namespace fs = std::filesystem;

TEST(Utils, Sha1OfFiles) {
  test_support::TempDir dir("zoral-utils");
  std::ofstream(dir.path().string() + "/abc") << "abc";
  auto hash = sha1_file_hex(dir.path().string() + "/abc");
  ASSERT_TRUE(hash.ok());
  EXPECT_EQ(*hash, "a9993e364706816aba3e25717850c26c9cd0d89d");
  auto missing = sha1_file_hex(dir.path().string() + "/missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().to_string().rfind("Unable to locate current executable for hashing.: ", 0), 0u);

  auto exe = calculate_current_executable_hash();
  ASSERT_TRUE(exe.ok());
  EXPECT_EQ(exe->size(), 40u);
  EXPECT_EQ(exe->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(*exe, *calculate_current_executable_hash());
}

TEST(Utils, CountsReportFiles) {
  test_support::TempDir dir("zoral-utils");
  EXPECT_EQ(count_files_in(dir.path().string()), 0u);
  for (const char* name : {"r1.json", "r2.json", "r3.json"}) std::ofstream(dir.path().string() + "/" + name) << "{}";
  fs::create_directory(dir.path().string() + "/tmp");
  std::ofstream(dir.path().string() + "/tmp/partial") << "x";
  EXPECT_EQ(count_files_in(dir.path().string()), 3u);
  fs::create_directory_symlink(dir.path().string() + "/tmp", dir.path().string() + "/link-to-dir");
  EXPECT_EQ(count_files_in(dir.path().string()), 3u);
  EXPECT_EQ(count_files_in(dir.path().string() + "/missing"), 0u);
  EXPECT_EQ(count_reports_on_disk([&] { return std::optional<std::string>(dir.path().string()); }), 3u);
  // The "file" plugin disabled: nothing to count.
  EXPECT_EQ(count_reports_on_disk([] { return std::optional<std::string>(); }), 0u);
}

TEST(Globals, HeartbeatForm) {
  EXPECT_EQ(DupMachineIdHeartbeat::from(DupMachineId{}).to_json(), R"({"dup_by_hostnames":{},"dup_by_boot_times":[]})");
  DupMachineId dup;
  dup.values_by_key["m1"] = {"host-a"};
  dup.dup_by_boot_times = {"m2"};
  dup.last_value["m1"] = "host-a";
  EXPECT_EQ(DupMachineIdHeartbeat::from(dup).to_json(),
            R"({"dup_by_hostnames":{"m1":["host-a"]},"dup_by_boot_times":["m2"]})");
}

}  // namespace
}  // namespace zoral::server
