// file_util.h — whole-file reads and durable copies.
#pragma once

#include <filesystem>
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

}  // namespace travik
