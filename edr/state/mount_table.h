// mount_table.h — the host's mount table (mountinfo of a /proc tree), read
// on refresh and asked which mount holds a directory.
#pragma once

#include <filesystem>
#include <shared_mutex>
#include <string>
#include <vector>

#include "edr/core/error.h"

namespace travik::state {

struct MountEntry {
  std::string mount_point;
  std::string fs_type;
  std::string source;  // the device path, e.g. /dev/sda1
};

class MountTable {
 public:
  explicit MountTable(std::filesystem::path mountinfo) : mountinfo_(std::move(mountinfo)) {}
  Result<void> Refresh();
  // The mount with the longest mount point that contains `dir`. Errors name a
  // directory that does not exist as such (see DirMissing).
  Result<MountEntry> Find(const std::string& dir);
  static const Error& DirMissing();

 private:
  std::filesystem::path mountinfo_;
  std::shared_mutex mu_;
  bool loaded_ = false;
  std::vector<MountEntry> mounts_;
};

}  // namespace travik::state
