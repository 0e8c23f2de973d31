#include "edr/version.h"

#include <gtest/gtest.h>

namespace travik {
namespace {

TEST(Version, TextsFromBuildValues) {
  struct Case {
    std::string postfix, full, clean;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"", "2.6.9.1118 (kestrel), build: 0123 (main)", "2.6.9.1118"},
           {"rc1", "2.6.9.1118-rc1 (kestrel), build: 0123 (main)", "2.6.9.1118"},
       }) {
    VersionValues v{"2", "6", "9", "1118", c.postfix, "kestrel", "0123", "main"};
    EXPECT_EQ(GetFullVersion(v), c.full) << c.postfix;
    EXPECT_EQ(GetVersionClean(v), c.clean) << c.postfix;
  }
}

TEST(Version, CodePacksMajorHighest) {
  VersionValues v{"2", "6", "9", "1118", "", "", "", ""};
  EXPECT_EQ(VersionCode(v), (uint64_t{2} << 48) | (uint64_t{6} << 40) | (uint64_t{9} << 32) | 1118);
}

TEST(Version, CompareVersionStrings) {
  struct Case {
    std::string_view left, right;
    int result;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"2.6.9", "2.6.9", 0},
           {"2.6.9", "2.6.10", -1},
           {"2.7.0", "2.6.99", 1},
           {"1.2.3.9", "1.2.3", 0},
           {"1.2", "1.2.0", 0},
           {"1.2", "1.2.1", -1},
           {"1.x.3", "1.0.3", 0},
           {"-1.0.0", "0.0.0", -1},
           {"+3", "3", 0},
           {"99999999999999999999.0", "9223372036854775807", 0},
           {"", "0.0.0", 0},
           {"10.0", "9.9", 1},
       }) {
    EXPECT_EQ(CompareVersionStrings(c.left, c.right), c.result) << c.left << " vs " << c.right;
  }
}

TEST(Version, StaticLinkCheck) {
  EXPECT_FALSE(isStaticallyLinked());  // tests link the C library dynamically
  auto missing = IsStaticallyLinked("/nonexistent/binary");
  EXPECT_FALSE(missing.is_static);
  EXPECT_EQ(missing.error.rfind("failed to open file: ", 0), 0u);
  auto not_elf = IsStaticallyLinked("/proc/self/status");
  EXPECT_EQ(not_elf.error.rfind("failed to parse ELF file: ", 0), 0u);
  auto self = IsStaticallyLinked("/proc/self/exe");
  EXPECT_TRUE(self.error.empty());
  EXPECT_FALSE(self.is_static);
}

}  // namespace
}  // namespace travik
