// Operating system, hardware, boot time and uptime of the host state model.
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <charconv>
#include <sstream>

#include "edr/core/run_identity.h"
#include "edr/core/utf8_text.h"
#include "edr/state/system_state.h"

namespace travik {
namespace pb = qor::xdr::endpoint;
namespace hb = qor::xdr::endpoint::heartbeat;

namespace {

std::string Trim(std::string s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

std::map<std::string, std::string> ReadOsRelease(const std::filesystem::path& path, bool* ok) {
  std::map<std::string, std::string> out;
  auto data = state::ReadSmallFile(path);
  *ok = data.ok();
  if (!data) return out;
  std::istringstream in(*data);
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos || line[0] == '#') continue;
    std::string value = Trim(line.substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    out[Trim(line.substr(0, eq))] = value;
  }
  return out;
}

int32_t Number(const std::string& s) {
  int32_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() ? v : 0;
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::string piece;
  std::istringstream in(s);
  while (std::getline(in, piece, sep)) parts.push_back(piece);
  if (!s.empty() && s.back() == sep) parts.emplace_back();
  return parts;
}

}  // namespace

Result<state::HardwareInventory> state::ReadHardwareInventory(const HostPaths& paths) {
  HardwareInventory inv;
  const auto dmi = paths.sys / "class" / "dmi" / "id";
  auto read = [&](const char* name) {
    auto data = ReadSmallFile(dmi / name);
    return data ? Trim(*data) : std::string();
  };
  inv.vendor = read("sys_vendor");
  inv.product = read("product_name");
  inv.serial = read("product_serial");
  inv.uuid = read("product_uuid");
  auto meminfo = ReadSmallFile(paths.proc / "meminfo");
  if (!meminfo) return meminfo.error();
  {
    std::istringstream in(*meminfo);
    std::string key, unit;
    uint64_t value;
    while (in >> key >> value) {
      std::getline(in, unit);
      if (key == "MemTotal:") inv.total_memory = value * 1024;
    }
  }
  auto cpuinfo = ReadSmallFile(paths.proc / "cpuinfo");
  if (!cpuinfo) return cpuinfo.error();
  // One package per "physical id"; its core and thread counts come from the
  // "cpu cores" and "siblings" lines (the number of logical CPUs without them).
  std::map<std::string, CpuPackage> packages;
  std::vector<std::string> order;
  std::istringstream in(*cpuinfo);
  std::string line, model, physical = "0";
  int32_t cores = 0, siblings = 0, logical = 0;
  auto flush = [&] {
    if (logical == 0) return;
    auto [it, fresh] = packages.try_emplace(physical);
    if (fresh) order.push_back(physical);
    auto& p = it->second;
    if (p.model_name.empty()) p.model_name = model;
    p.cores = cores ? cores : p.cores + 1;
    p.threads = siblings ? siblings : p.threads + 1;
    model.clear(), physical = "0", cores = siblings = logical = 0;
  };
  while (std::getline(in, line)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) {
      if (Trim(line).empty()) flush();
      continue;
    }
    std::string key = Trim(line.substr(0, colon)), value = Trim(line.substr(colon + 1));
    if (key == "processor") logical = 1;
    else if (key == "model name") model = value;
    else if (key == "physical id") physical = value;
    else if (key == "cpu cores") cores = Number(value);
    else if (key == "siblings") siblings = Number(value);
  }
  flush();
  for (const auto& id : order) inv.cpus.push_back(packages[id]);
  return inv;
}

hb::OperationSystem SystemState::GetOSInfo() {
  struct utsname u {};
  std::string release, machine;
  if (::uname(&u) == 0) release = u.release, machine = u.machine;
  bool ok = false;
  auto os = ReadOsRelease(options_.paths.etc / "os-release", &ok);
  if (!ok) os = ReadOsRelease(options_.paths.usr_lib_os_release, &ok);
  std::string name = os["ID"], version = os["VERSION_ID"];
  hb::OperationSystem m;
  auto parts = Split(release, '-');
  int32_t major = 0, minor = 0, patch = 0;
  std::string build;
  if (parts.size() >= 2) {
    build = parts[1];
    auto pieces = Split(parts[0], '.');
    if (pieces.size() >= 3) major = Number(pieces[0]), minor = Number(pieces[1]), patch = Number(pieces[2]);
  }
  m.mutable_version()->set_major(major);
  m.mutable_version()->set_minor(minor);
  m.mutable_version()->set_patch(patch);
  m.mutable_version()->set_build_string(ValidUtf8(build));
  m.set_version_string(ValidUtf8(version));
  m.set_architecture(ValidUtf8(machine));
  m.set_kernel_version(ValidUtf8(release));
  m.set_system_name(ValidUtf8(name));
  m.mutable_linux()->set_distro_type(ValidUtf8(name));
  for (const auto& pm : GetPackageManagers(0)) m.mutable_linux()->add_package_managers(pm);
  return m;
}

Result<void> SystemState::UpdateHardwareInfo() {
  auto inventory = state::ReadHardwareInventory(options_.paths);
  auto adapters = GetAllNetworkInterfaces();
  std::unique_lock lk(host_info_cache_lock_);
  host_info_cache_ = inventory ? std::optional(*inventory) : std::nullopt;
  network_interfaces_ = std::move(adapters);
  if (!inventory) return inventory.error();
  return Ok();
}

std::shared_ptr<hb::Hardware> SystemState::GetHardwareInfo(GetOption options) {
  bool due;
  {
    std::shared_lock lk(host_info_cache_lock_);
    due = !host_info_cache_ || !network_interfaces_ || (options & state::OptionRefresh);
  }
  if (due) (void)UpdateHardwareInfo();
  struct utsname u {};
  std::string machine = ::uname(&u) == 0 ? u.machine : "";
  std::shared_lock lk(host_info_cache_lock_);
  if (!host_info_cache_) return nullptr;
  const auto& inv = *host_info_cache_;
  auto hw = std::make_shared<hb::Hardware>();
  hw->set_vendor(ValidUtf8(inv.vendor));
  hw->set_model(ValidUtf8(inv.product));
  hw->set_serial_number(ValidUtf8(inv.serial));
  hw->set_hardware_uuid(ValidUtf8(inv.uuid));
  hw->mutable_memory()->set_total_size(static_cast<int64_t>(inv.total_memory));
  hw->mutable_memory()->set_page_size(0);
  if (network_interfaces_) {
    for (const auto& a : *network_interfaces_) *hw->add_network_adapters() = a;
  }
  for (const auto& cpu : inv.cpus) {
    auto* p = hw->add_processors();
    p->set_name(ValidUtf8(cpu.model_name));
    p->set_architecture(machine);
    p->set_physical_cores(cpu.cores);
    p->set_logical_cores(cpu.threads);
    p->set_active_cores(0);
  }
  return hw;
}

hb::System SystemState::GetSystemInfo(GetOption options) {
  hb::System s;
  *s.mutable_operation_system() = GetOSInfo();
  for (const auto& user : GetUsers(options)) *s.add_users() = *user;
  const timespec boot = BootTs();
  s.mutable_boot_time()->set_seconds(boot.tv_sec);
  s.mutable_boot_time()->set_nanos(static_cast<int32_t>(boot.tv_nsec));
  s.mutable_uptime()->set_seconds(GetUptime().count());
  return s;
}

std::string SystemState::GetHostName() const {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return ValidUtf8(name);
}

std::chrono::system_clock::time_point SystemState::GetBootTime() const {
  const timespec boot = BootTs();
  return std::chrono::system_clock::time_point(std::chrono::seconds(boot.tv_sec) +
                                               std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                                   std::chrono::nanoseconds(boot.tv_nsec)));
}

std::chrono::seconds SystemState::GetUptime() const {
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return std::chrono::seconds(0);
  return std::chrono::seconds(info.uptime);
}

std::vector<std::string> SystemState::GetPackageManagers(GetOption options) {
  bool due;
  {
    std::shared_lock lk(package_managers_cache_lock_);
    due = !package_managers_cache_ || (options & state::OptionRefresh);
  }
  if (due) {
    auto found = state::GetPackageManagers();
    std::unique_lock lk(package_managers_cache_lock_);
    package_managers_cache_ = std::move(found);
  }
  std::shared_lock lk(package_managers_cache_lock_);
  std::vector<std::string> names;
  for (const auto& pm : *package_managers_cache_) names.push_back(pm->String());
  return names;
}

}  // namespace travik
