// package_manager.h — the host's package manager as the tool uses it to
// install, remove and query the agent's package, chosen from the host's
// platform family.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "ctl/common/run_program.h"
#include "edr/core/error.h"
#include "edr/core/host_paths.h"

namespace travik::ctl {

struct PlatformInfo {
  std::string platform, family, version;
};

// From os-release (ID, ID_LIKE, VERSION_ID) under the host's /etc, or /usr/lib.
Result<PlatformInfo> GetPlatformInformation(const HostPaths& paths);

struct PackageManager {
  std::string Os;
  std::string Name;
  std::string PackageExt;
  std::string UpdateCmd;
  std::string RemoveCmd;
  std::string QueryCmd;
  std::vector<std::string> AdditionalUpdateFlags;
  std::vector<std::string> AdditionalRemoveFlags;
  std::string ApiPackageType;

  // Every field with its name, for people.
  std::string Describe() const;

  Result<void> InstallBulk(const std::vector<std::string>& packages) const;
  Result<void> RemovePkg(const std::vector<std::string>& names) const;
  ProgramRun Query(const std::string& name) const;
};

PackageManager PackageManagerFor(const PlatformInfo& platform, bool* known);
Result<PackageManager> GetEdrPackageManager(const HostPaths& paths);

}  // namespace travik::ctl
