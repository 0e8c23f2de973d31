// durable_file.h — how the engine replaces its files: a private sibling is written, synced
// and renamed over the target, in a private directory; and how a file that cannot be read is
// set aside instead of deleted.
#pragma once

#include <string>
#include <string_view>

#include "core/error/result.h"

namespace zoral::server {

// Machine ids and cert names become file names only when plain: letters, digits, '-', '_',
// '.', not empty and not starting with '.'.
bool is_plain_name(std::string_view name);

// Creates `dir` (one level, 0700) when missing; refuses a symlink or a non-directory.
Result<void> ensure_private_dir(const std::string& dir);

// Writes `content` to `temporary` (0600, truncated), syncs it, renames it over `target` and
// syncs the directory. A failed step, the rename included, is the error.
Result<void> replace_file(const std::string& temporary, const std::string& target, std::string_view content);

// Renames `path` to `path` + ".bad" (replacing an older one); the error when that fails.
Result<std::string> set_aside(const std::string& path);

Result<std::string> read_whole_file(const std::string& path);

}  // namespace zoral::server
