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

}  // namespace
}  // namespace travik
