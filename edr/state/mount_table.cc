#include "edr/state/mount_table.h"

#include <sstream>

#include "edr/state/proc_fs.h"

namespace travik::state {
namespace {

// mountinfo escapes blanks and the like as \ooo.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size()) {
      int v = 0;
      bool ok = true;
      for (size_t k = 1; k <= 3; ++k) {
        if (s[i + k] < '0' || s[i + k] > '7') ok = false;
        else v = v * 8 + (s[i + k] - '0');
      }
      if (ok) {
        out += static_cast<char>(v);
        i += 3;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

bool Contains(const std::string& mount_point, const std::string& dir) {
  if (mount_point == "/") return true;
  if (dir.compare(0, mount_point.size(), mount_point) != 0) return false;
  return dir.size() == mount_point.size() || dir[mount_point.size()] == '/';
}

}  // namespace

const Error& MountTable::DirMissing() {
  static const Error err("directory does not exist");
  return err;
}

Result<void> MountTable::Refresh() {
  auto data = ReadSmallFile(mountinfo_);
  std::vector<MountEntry> mounts;
  if (data) {
    std::istringstream in(*data);
    std::string line;
    while (std::getline(in, line)) {
      // id parent maj:min root mount-point options [optional...] - fstype source super-options
      std::istringstream fields(line);
      std::vector<std::string> f;
      std::string w;
      while (fields >> w) f.push_back(w);
      size_t dash = 0;
      for (size_t i = 6; i < f.size(); ++i) {
        if (f[i] == "-") {
          dash = i;
          break;
        }
      }
      if (f.size() < 5 || dash == 0 || dash + 2 >= f.size()) continue;
      mounts.push_back({Unescape(f[4]), f[dash + 1], Unescape(f[dash + 2])});
    }
  }
  std::unique_lock lk(mu_);
  if (!data) return data.error();
  mounts_ = std::move(mounts);
  loaded_ = true;
  return Ok();
}

Result<MountEntry> MountTable::Find(const std::string& dir) {
  std::error_code ec;
  if (!std::filesystem::is_directory(dir.empty() ? "/" : dir, ec)) {
    return Error::WithCause("directory does not exist: " + dir, DirMissing());
  }
  bool loaded;
  {
    std::shared_lock lk(mu_);
    loaded = loaded_;
  }
  if (!loaded) {
    if (auto r = Refresh(); !r) return r.error();
  }
  std::shared_lock lk(mu_);
  const MountEntry* best = nullptr;
  // Later entries stack over earlier ones at the same mount point.
  for (const auto& m : mounts_) {
    if (Contains(m.mount_point, dir) && (!best || m.mount_point.size() >= best->mount_point.size())) best = &m;
  }
  if (!best) return Error("no mount holds " + dir);
  return *best;
}

}  // namespace travik::state
