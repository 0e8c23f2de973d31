#include "edr/plugins/bpf/btf.h"

#include <gtest/gtest.h>

namespace travik::bpf {
namespace {

TEST(ParseRelease, ReadsVersionBuildAndFlavor) {
  struct Case { std::string_view release; VersionInfo want; };
  for (const Case& c : std::initializer_list<Case>{
           {"5.15.0-91-generic", {5, 15, 0, 91, "generic"}},
           {"4.18.0-348.el8.x86_64", {4, 18, 0, 348, "el8"}},
           {"5.10.0-26-cloud-amd64", {5, 10, 0, 26, "cloud"}},
           {"6.1", {6, 1, 0, 0, ""}},
           {"6.18.44-fc-v2836", {6, 18, 44, 0, "fc"}},
       }) {
    auto v = ParseRelease(c.release);
    ASSERT_TRUE(v.ok()) << c.release;
    EXPECT_EQ(*v, c.want) << c.release;
  }
  EXPECT_EQ(ParseRelease("linux").error().message(), "Can't parse kernel version linux");
}

TEST(KernelVersionCode, ClampsThePatch) {
  EXPECT_EQ(KernelVersionCode(4, 19, 300), 4u * 65536 + 19 * 256 + 255);
  EXPECT_EQ(KernelVersionCode(5, 4, 10), 5u * 65536 + 4 * 256 + 10);
}

TEST(FindFlavor, LeftmostMatchFirstListedWins) {
  EXPECT_EQ(FindFlavor("-1010-gkeop"), "gkeop");
  EXPECT_EQ(FindFlavor("-cloud-amd64"), "cloud");
  EXPECT_EQ(FindFlavor("x86_64"), "");
}

TEST(CheckBTF, EmbeddedTableUsedOnlyWithoutSystemBTF) {
  BTFKernRelocations table{{"generic", {{"4.15.0-23", 0, 4}}}};
  auto with_system = CheckBTF(table, "abcd", "/proc/self/exe");
  ASSERT_TRUE(with_system.ok());
  EXPECT_EQ(with_system->SystemPath, "/proc/self/exe");
  EXPECT_TRUE(with_system->EmbeddedPath.empty());

  auto embedded = CheckBTF(table, "abcd", "/nonexistent/vmlinux");
  ASSERT_TRUE(embedded.ok());
  EXPECT_TRUE(embedded->SystemPath.empty());
  EXPECT_EQ(embedded->EmbeddedPath.rfind("/proc/self/fd/", 0), 0u);
}

TEST(FindBTFNoFlavor, NearestEntryOfAnyFlavor) {
  BTFKernRelocations table{{"el7", {{"3.10.0-957", 1, 1}}}, {"aws", {{"5.4.0-1010", 2, 2}, {"5.10.0-1", 3, 3}}}};
  EXPECT_EQ(FindBTFNoFlavor(table, KernelVersionCode(5, 4, 0)).Offset, 2u);
  EXPECT_EQ(FindBTFNoFlavor(table, KernelVersionCode(5, 9, 0)).Offset, 3u);
  EXPECT_EQ(FindBTFNoFlavor({}, 1).Kernel, "");
}

}  // namespace
}  // namespace travik::bpf
