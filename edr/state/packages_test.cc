#include "edr/state/packages.h"

#include <gtest/gtest.h>

namespace travik::state {
namespace {

TEST(Packages, ListingsParseAsEachManagerPrintsThem) {
  auto flatpak = ParseFlatpakList("Application Version Origin\norg.a\norg.b flathub\norg.c 1.0 flathub\nx y z w\n");
  ASSERT_EQ(flatpak.size(), 3u);
  EXPECT_EQ(flatpak[1].String(), "org.b - Unknown (flathub)");
  auto apt = ParseAptList("Listing...\nbash/stable,now 5.2-2 amd64 [installed]\nlonely\n");
  ASSERT_EQ(apt.size(), 2u);
  EXPECT_EQ(apt[0].Name, "bash");
  EXPECT_EQ(apt[0].Version, "5.2-2");
  auto dpkg = ParseDpkgList("Desired=Unknown\nii  bash 5.2-2 amd64 GNU\nrc  gone 1 amd64\nii\n");
  ASSERT_EQ(dpkg.size(), 1u);
  EXPECT_EQ(dpkg[0].String(), "bash - 5.2-2 (dpkg)");
  EXPECT_EQ(ParsePacmanList("first 1\nsecond 2\n").size(), 1u);
  EXPECT_EQ(ParseDnfList("Installed Packages\nzlib.x86_64 1.2 @base\n")[0].Source, "@base");
  EXPECT_EQ(Package{}.String(), "Unknown - Unknown (Unknown)");
}

TEST(Packages, AptSourcesAndTheDebianMerge) {
  std::vector<Package> apt{{"bash", "5.2", ""}, {"missing", "1", ""}, {"zlib", "1.3", ""}};
  FillAptSources("Package: bash\nAPT-Sources: http://deb stable/main\n\nPackage: zlib\nAPT-Sources: local\n", &apt);
  EXPECT_EQ(apt[0].Source, "http://deb stable/main");
  EXPECT_EQ(apt[1].Source, "");
  EXPECT_EQ(apt[2].Source, "local");
  auto merged = MergeDebian({{"bash", "5.1", "dpkg"}, {"only-dpkg", "2", "dpkg"}}, apt);
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0].String(), "bash - 5.2 (http://deb stable/main)");
  EXPECT_EQ(merged[1].String(), "only-dpkg - 2 (dpkg)");
}

TEST(Packages, RealDpkgListsItself) {
  bool found_dpkg = false;
  for (const auto& pm : GetPackageManagers()) {
    if (pm->Type != "dpkg") continue;
    found_dpkg = true;
    auto packages = pm->GetInstalledPackages();
    bool listed = false;
    for (const auto& p : packages) listed = listed || p.Name == "dpkg";
    EXPECT_TRUE(listed);
  }
  EXPECT_TRUE(found_dpkg);
}

}  // namespace
}  // namespace travik::state
