// disk_queue_files.h — the file operations under the disk queue: durable item
// writes, whole-file reads, item names and the directory lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "edr/core/error.h"

namespace travik::dq {

inline constexpr std::string_view kItemPrefix = "item_";
inline constexpr std::string_view kItemSuffix = ".dq";
inline constexpr std::string_view kBadPrefix = "bad_";
inline constexpr std::string_view kTempPrefix = "tmp_";
inline constexpr std::string_view kLockName = "cache.lock";

std::string ItemName(int64_t index);  // "item_<n>.dq"
std::string BadName(int64_t index);   // "bad_<n>.dq"
std::string TempName(int64_t index);  // "tmp_<n>.dq"; never mistaken for an item

// The index of a canonical item name: "item_" digits ".dq", no sign, no
// leading zeros, nothing after. Anything else gives nothing.
std::optional<int64_t> ParseItemName(std::string_view name);

// Writes `bytes` to a temporary file, syncs it, renames it to `name` and syncs
// the directory: a reader sees the whole item or no item, also after a crash.
Result<void> WriteDurably(const std::filesystem::path& dir, const std::string& temp_name, const std::string& name,
                          std::string_view bytes);
// Renames within `dir` and syncs the directory.
Result<void> RenameDurably(const std::filesystem::path& dir, const std::string& from, const std::string& to);
// Moves item `from` aside as "bad_<n>.dq", or "bad_<n>.<k>.dq" with the first
// free k when that name is taken (indices restart, so earlier items of the
// same number may lie there); never replaces a file. Syncs the directory and
// returns the name given.
Result<std::string> SetAsideDurably(const std::filesystem::path& dir, const std::string& from, int64_t index);
// Removes a file and syncs the directory; false when it was already gone.
Result<bool> RemoveDurably(const std::filesystem::path& dir, const std::string& name);
Result<void> SyncDirectory(const std::filesystem::path& dir);

struct ReadOutcome {
  bool missing = false;  // the file does not exist
  std::string bytes;
};
Result<ReadOutcome> ReadItemFile(const std::filesystem::path& path);

// An exclusive, non-blocking flock on a lock file, held while the object lives.
class DirLock {
 public:
  static Result<DirLock> Take(const std::filesystem::path& lock_path);
  DirLock(DirLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  DirLock& operator=(DirLock&& other) noexcept;
  DirLock(const DirLock&) = delete;
  DirLock& operator=(const DirLock&) = delete;
  ~DirLock();

 private:
  explicit DirLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace travik::dq
