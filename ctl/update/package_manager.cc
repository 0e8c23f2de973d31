#include "ctl/update/package_manager.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <map>
#include <sstream>

#include "edr/core/file_util.h"
#include "edr/core/log.h"

namespace travik::ctl {
namespace {

std::map<std::string, std::string> ParseOsRelease(const std::string& text) {
  std::map<std::string, std::string> fields;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    std::string value = line.substr(eq + 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
      value = value.substr(1, value.size() - 2);
    }
    fields[line.substr(0, eq)] = value;
  }
  return fields;
}

// Platforms (os-release ids) by family.
const std::map<std::string, std::string>& FamilyOfPlatform() {
  static const std::map<std::string, std::string> families = {
      {"debian", "debian"}, {"ubuntu", "debian"}, {"linuxmint", "debian"}, {"raspbian", "debian"},
      {"astra", "debian"}, {"fedora", "fedora"}, {"rhel", "rhel"}, {"red", "rhel"}, {"redhat", "rhel"},
      {"centos", "rhel"}, {"rocky", "rhel"}, {"almalinux", "rhel"}, {"ol", "rhel"}, {"oracle", "rhel"},
      {"amzn", "rhel"}, {"scientific", "rhel"}, {"cloudlinux", "rhel"}, {"suse", "suse"}, {"sles", "suse"},
      {"sled", "suse"}, {"opensuse", "suse"}, {"opensuse-leap", "suse"}, {"opensuse-tumbleweed", "suse"},
      {"arch", "arch"}, {"archlinux", "arch"}, {"manjaro", "arch"}, {"alt", "alt"}, {"rosa", "alt"},
      {"gentoo", "gentoo"}, {"alpine", "alpine"}};
  return families;
}

std::string Flags(const std::vector<std::string>& flags) { return fmt::format("[{}]", fmt::join(flags, " ")); }

Result<void> RunManager(const PackageManager& pm, const std::vector<std::string>& extra, const std::string& option,
                        const std::vector<std::string>& operands) {
  std::vector<std::string> args = extra;
  args.push_back(option);
  args.insert(args.end(), operands.begin(), operands.end());
  log::Info("Executing command: {} {}", pm.Name, Flags(args));
  args.insert(args.begin(), pm.Name);
  RunOptions options;
  for (int i = 0; i < 10; ++i) options.input += "Y\n";
  auto run = RunProgram(args, options);
  if (run.error) return *run.error;
  return Ok();
}

}  // namespace

Result<PlatformInfo> GetPlatformInformation(const HostPaths& paths) {
  auto text = ReadFile(paths.etc / "os-release");
  if (!text) text = ReadFile(paths.usr_lib_os_release);
  if (!text) return text.error();
  auto fields = ParseOsRelease(*text);
  PlatformInfo info;
  info.platform = fields["ID"];
  info.version = fields["VERSION_ID"];
  const auto& families = FamilyOfPlatform();
  if (auto it = families.find(info.platform); it != families.end()) {
    info.family = it->second;
  } else {
    std::istringstream like(fields["ID_LIKE"]);
    for (std::string word; like >> word;) {
      if (auto f = families.find(word); f != families.end()) {
        info.family = f->second;
        break;
      }
    }
  }
  return info;
}

std::string PackageManager::Describe() const {
  return fmt::format(
      "{{Os:{} Name:{} PackageExt:{} UpdateCmd:{} RemoveCmd:{} QueryCmd:{} AdditionalUpdateFlags:{} "
      "AdditionalRemoveFlags:{} ApiPackageType:{}}}",
      Os, Name, PackageExt, UpdateCmd, RemoveCmd, QueryCmd, Flags(AdditionalUpdateFlags), Flags(AdditionalRemoveFlags),
      ApiPackageType);
}

Result<void> PackageManager::InstallBulk(const std::vector<std::string>& packages) const {
  return RunManager(*this, AdditionalUpdateFlags, UpdateCmd, packages);
}

Result<void> PackageManager::RemovePkg(const std::vector<std::string>& names) const {
  return RunManager(*this, AdditionalRemoveFlags, RemoveCmd, names);
}

ProgramRun PackageManager::Query(const std::string& name) const {
  std::vector<std::string> args = AdditionalUpdateFlags;
  args.push_back(QueryCmd);
  args.push_back(name);
  log::Info("Executing command: {} {}", Name, Flags(args));
  args.insert(args.begin(), Name);
  RunOptions options;
  options.capture = true;
  return RunProgram(args, options);
}

PackageManager PackageManagerFor(const PlatformInfo& platform, bool* known) {
  static const PackageManager dpkg{"", "dpkg", ".deb", "-i", "-r", "-l", {}, {}, "deb"};
  static const PackageManager rpm{"", "rpm", ".rpm", "-Uvh", "-e", "-qi", {"--oldpackage"}, {}, "rpm"};
  static const PackageManager pacman{"", "pacman", ".zst", "-U", "-Rs", "-Qi", {"--confirm"}, {}, "pacman"};
  static const std::map<std::string, const PackageManager*> byFamily = {
      {"fedora", &rpm}, {"rhel", &rpm}, {"suse", &rpm}, {"alt", &rpm}, {"debian", &dpkg}, {"arch", &pacman}};
  std::string family = platform.family;
  if (platform.platform == "alt" || platform.platform == "rosa") family = "alt";
  if (platform.platform == "red" || platform.platform == "almalinux") family = "rhel";
  auto it = byFamily.find(family);
  *known = it != byFamily.end();
  return *known ? *it->second : PackageManager{};
}

Result<PackageManager> GetEdrPackageManager(const HostPaths& paths) {
  auto platform = GetPlatformInformation(paths);
  if (!platform) return platform.error();
  bool known = false;
  PackageManager pm = PackageManagerFor(*platform, &known);
  if (!known) {
    return Error(fmt::format("unsupported os family '{}' (platform '{}')", platform->family, platform->platform));
  }
  return pm;
}

}  // namespace travik::ctl
