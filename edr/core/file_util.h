// file_util.h — whole-file reads, durable copies, and files replaced whole
// with the owner and mode they are meant to have.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "edr/core/error.h"

namespace travik {

// The whole file; errors read "open <path>: <reason>" or "read <path>: <reason>".
Result<std::string> ReadFile(const std::filesystem::path& path);
// Copies every byte, creating (0666 before the umask) or truncating the
// destination, and syncs it to stable storage before returning.
Result<void> CopyFile(const std::filesystem::path& from, const std::filesystem::path& to);
// Writes `data` to `path` (created 0600 when missing, truncated otherwise).
Result<void> WriteFile(const std::filesystem::path& path, std::string_view data, int mode = 0600);

// Who owns a file and its permission bits.
struct FileOwnership {
  uid_t uid = 0;
  gid_t gid = 0;
  mode_t mode = 0600;
};
// The ownership of `path`; nothing when it does not exist.
Result<std::optional<FileOwnership>> OwnershipOf(const std::filesystem::path& path);
// Creates `path` afresh (a file left there is replaced) with exactly `owner`'s
// owner and mode, whatever the umask, writes `data` and syncs it.
Result<void> WriteNewFile(const std::filesystem::path& path, std::string_view data, const FileOwnership& owner);
// Replaces `target` through a sibling file (`temporary`, or a hidden name
// beside it), renamed over it once written and synced; then syncs the
// directory. The new file keeps `owner`; without one it is the process's and
// 0600, since such files may hold secrets. A failure leaves `target` as it was.
Result<void> ReplaceFile(const std::filesystem::path& target, std::string_view data,
                         const std::optional<FileOwnership>& owner, std::filesystem::path temporary = {});
Result<void> SyncDirectoryOf(const std::filesystem::path& file);

}  // namespace travik
