// resources_test.cc — the memory limit and the rewrite of "default.toml".
#include "edr/plugins/zoral/resources.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "edr/core/log_capture_for_test.h"
#include "tests/support/temp_dir.h"

namespace travik::zoral {
namespace {

using test_support::ReadAll;
using test_support::TempDir;

TEST(ZoralMemoryLimit, MinimumPlusShareOfHostMemory) {
  struct Case {
    std::optional<uint64_t> min;
    std::optional<uint8_t> dyn;
    std::optional<uint64_t> total;
    uint64_t want;
  };
  const uint64_t host = 16000000ull * 1024;
  for (const Case& c : std::initializer_list<Case>{
           {std::nullopt, std::nullopt, host, 209715200},
           {0, std::nullopt, host, 0},
           {1000, 10, host, 1000 + 1638400000},
           {std::nullopt, 10, std::nullopt, 209715200},  // meminfo unreadable: no dynamic part
           {0, 1, 199, 1},                                // whole hundredths of the total
           {0, 255, 100, 255},
       }) {
    EXPECT_EQ(ZoralMemoryLimit({c.min, c.dyn}, c.total), c.want)
        << c.min.value_or(0) << " " << int(c.dyn.value_or(0)) << " " << c.total.value_or(0);
  }
}

TEST(ZoralMemoryLimit, ReadsMemTotalInKibibytes) {
  TempDir dir;
  EXPECT_EQ(HostMemTotalBytes(dir.Write("meminfo", "MemFree: 5 kB\nMemTotal:       16000000 kB\n")),
            16000000ull * 1024);
  EXPECT_FALSE(HostMemTotalBytes(dir.Write("bad", "MemFree: 5 kB\n")));
  EXPECT_FALSE(HostMemTotalBytes(dir / "missing"));
}

class SetupResources : public testing::Test {
 protected:
  std::filesystem::path toml() const { return dir_ / "default.toml"; }
  Result<void> Setup(std::optional<ZoralResourcesMemoryConfig> memory) {
    return SetupZoralResourcesConfig(dir_.path(), ZoralResourcesConfig{memory}, meminfo_);
  }
  TempDir dir_;
  std::filesystem::path meminfo_ = dir_.Write("meminfo", "MemTotal: 16000000 kB\n");
};

TEST_F(SetupResources, SetsTheTwoKeysAndKeepsEveryOther) {
  dir_.Write("default.toml",
             "# comment\ntest = false\n[core.server]\nsocket = \"/run/z.sock\"\n"
             "[core.engine.queue]\namortization = 3\nglobal_in_memory_capacity = 1000\n"
             "[logging]\nlog_verbose = 4\n");
  ::chmod(toml().c_str(), 0640);
  ASSERT_TRUE(Setup(ZoralResourcesMemoryConfig{1000, 10}));
  EXPECT_EQ(ReadAll(toml()),
            "test = false\n"
            "\n"
            "[core.engine.queue]\n"
            "amortization = 3\n"
            "global_in_memory_capacity = 1638401000\n"
            "global_in_memory_capacity_kind = 'bytes'\n"
            "\n"
            "[core.server]\n"
            "socket = '/run/z.sock'\n"
            "\n"
            "[logging]\n"
            "log_verbose = 4\n");
  EXPECT_NE(ReadAll(dir_ / "default.toml.old").find("# comment"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "default.toml.tmp"));
  struct stat st {};
  ASSERT_EQ(::stat(toml().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(SetupResources, CreatesOnlyTheMissingTablesAndNestsWithTwoSpaces) {
  dir_.Write("default.toml", "[core.server]\npb_socket = \"/p\"\n[core.server.tls]\non = true\n");
  // A stale temporary file longer than the new text leaves nothing behind.
  dir_.Write("default.toml.tmp", std::string(4096, 'x'));
  ASSERT_TRUE(Setup(ZoralResourcesMemoryConfig{}));
  EXPECT_EQ(ReadAll(toml()),
            "[core.engine.queue]\n"
            "global_in_memory_capacity = 209715200\n"
            "global_in_memory_capacity_kind = 'bytes'\n"
            "\n"
            "[core.server]\n"
            "pb_socket = '/p'\n"
            "\n"
            "  [core.server.tls]\n"
            "  on = true\n");
}

TEST_F(SetupResources, FailuresLeaveTheFileAsItWas) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no file
    std::optional<ZoralResourcesMemoryConfig> memory;
    const char* error;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"absent", std::nullopt, ZoralResourcesMemoryConfig{}, "No such file or directory"},
           {"no memory", "a = 1\n", std::nullopt, "memory configuration is not specified"},
           {"not toml", "a = = 1\n", ZoralResourcesMemoryConfig{}, "default.toml"},
           {"core not a table", "core = 5\n", ZoralResourcesMemoryConfig{}, "core is not a table"},
           {"queue not a table", "[core.engine]\nqueue = [1]\n", ZoralResourcesMemoryConfig{},
            "core.engine.queue is not a table"},
           {"limit too large", "a = 1\n", ZoralResourcesMemoryConfig{UINT64_MAX, std::nullopt}, "TOML integer"},
       }) {
    std::filesystem::remove(toml());
    if (c.file) dir_.Write("default.toml", *c.file);
    log::ScopedLogCapture logs;
    SetupZoralResources(dir_.path(), ZoralResourcesConfig{c.memory}, meminfo_);
    auto r = Setup(c.memory);
    ASSERT_FALSE(r) << c.name;
    EXPECT_NE(r.error().message().find(c.error), std::string::npos) << c.name << ": " << r.error().message();
    EXPECT_TRUE(logs.sink().Contains("Unable to setup ZORAL resource usage config: " + r.error().message())) << c.name;
    if (c.file) {
      EXPECT_EQ(ReadAll(toml()), *c.file) << c.name;
    } else {
      EXPECT_FALSE(std::filesystem::exists(toml())) << c.name;
    }
  }
}

// Killed at any moment while it rewrites the file, the set-up leaves the old
// file or the new one in place, never none, and with the owner and mode the
// file had.
TEST_F(SetupResources, KilledAtAnyMomentLeavesAWholeFile) {
  const std::string original = "[core.engine.queue]\namortization = 3\n";
  dir_.Write("default.toml", original);
  ::chmod(toml().c_str(), 0640);
  std::mt19937 rng(7);
  for (int round = 0; round < 150; ++round) {
    const pid_t child = ::fork();
    if (child == 0) {
      for (uint64_t min = 1;; ++min) (void)Setup(ZoralResourcesMemoryConfig{min, std::nullopt});
    }
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(rng)));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    struct stat st {};
    ASSERT_EQ(::stat(toml().c_str(), &st), 0) << "round " << round;
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "round " << round;
    const std::string text = ReadAll(toml());
    ASSERT_NE(text.find("amortization = 3"), std::string::npos) << "round " << round << ": " << text;
  }
}

}  // namespace
}  // namespace travik::zoral
