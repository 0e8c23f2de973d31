#include <gtest/gtest.h>

#include "edr/state/system_state.h"
#include "tests/support/temp_dir.h"

namespace travik::state {
namespace {
namespace pb = qor::xdr::endpoint;

TEST(HostFacts, InventoryFromFixtureFirmwareMemoryAndProcessors) {
  test_support::TempDir dir;
  std::filesystem::create_directories(dir / "sys/class/dmi/id");
  std::filesystem::create_directories(dir / "proc");
  dir.Write("sys/class/dmi/id/sys_vendor", "Acme\n");
  dir.Write("sys/class/dmi/id/product_name", "Box 9\n");
  dir.Write("sys/class/dmi/id/product_serial", "SN1\n");
  dir.Write("sys/class/dmi/id/product_uuid", "U-1\n");
  dir.Write("proc/meminfo", "MemTotal:       2048 kB\nMemFree: 1 kB\n");
  std::string cpuinfo;
  for (int cpu = 0; cpu < 4; ++cpu) {
    cpuinfo += "processor\t: " + std::to_string(cpu) + "\nmodel name\t: Fast CPU\nphysical id\t: " +
               std::to_string(cpu / 2) + "\nsiblings\t: 2\ncpu cores\t: 1\n\n";
  }
  dir.Write("proc/cpuinfo", cpuinfo);
  StateOptions o;
  o.paths.sys = dir / "sys";
  o.paths.proc = dir / "proc";
  auto state = NewSystemState(pb::HASH_TYPE_256, o);
  auto hw = state->GetHardwareInfo(0);
  ASSERT_NE(hw, nullptr);
  EXPECT_EQ(hw->vendor(), "Acme");
  EXPECT_EQ(hw->model(), "Box 9");
  EXPECT_EQ(hw->serial_number(), "SN1");
  EXPECT_EQ(hw->hardware_uuid(), "U-1");
  EXPECT_EQ(hw->memory().total_size(), 2048 * 1024);
  ASSERT_EQ(hw->processors_size(), 2);  // one per package
  EXPECT_EQ(hw->processors(0).name(), "Fast CPU");
  EXPECT_EQ(hw->processors(0).physical_cores(), 1);
  EXPECT_EQ(hw->processors(0).logical_cores(), 2);
  EXPECT_FALSE(hw->processors(0).architecture().empty());
  std::filesystem::remove(dir / "proc/meminfo");
  EXPECT_EQ(state->GetHardwareInfo(OptionRefresh), nullptr);
}

TEST(HostFacts, OperatingSystemNamesFromOsRelease) {
  test_support::TempDir dir;
  std::filesystem::create_directories(dir / "etc");
  dir.Write("etc/os-release", "ID=astra\nVERSION_ID=\"1.7_x86-64\"\n");
  StateOptions o;
  o.paths.etc = dir / "etc";
  auto state = NewSystemState(pb::HASH_TYPE_256, o);
  auto os = state->GetOSInfo();
  EXPECT_EQ(os.system_name(), "astra");
  EXPECT_EQ(os.version_string(), "1.7_x86-64");
  EXPECT_EQ(os.linux().distro_type(), "astra");
  EXPECT_FALSE(os.kernel_version().empty());
  EXPECT_TRUE(os.version().has_build_string() || os.version().build_case() == 0);
  // The real host: Debian with dpkg and apt.
  auto real = NewSystemState(pb::HASH_TYPE_256)->GetOSInfo();
  EXPECT_EQ(real.system_name(), "debian");
  std::vector<std::string> managers(real.linux().package_managers().begin(), real.linux().package_managers().end());
  EXPECT_NE(std::find(managers.begin(), managers.end(), "dpkg"), managers.end());
  auto sys = NewSystemState(pb::HASH_TYPE_256)->GetSystemInfo(OptionRefresh);
  EXPECT_FALSE(sys.users().empty());
  EXPECT_EQ(sys.groups_size(), 0);
  EXPECT_GT(sys.boot_time().seconds(), 0);
}

}  // namespace
}  // namespace travik::state
