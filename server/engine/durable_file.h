// durable_file.h — how the engine replaces its files: a private sibling is written, synced
// and renamed over the target, in a private directory; and how a file that cannot be read is
// set aside instead of deleted.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error/result.h"

namespace zoral::server {

// The longest plain name: with an extension and a set-aside suffix it stays well below the
// file-name limit of 255 bytes.
inline constexpr size_t kMaxPlainNameBytes = 200;

// Machine ids and cert names become file names only when plain: letters, digits, '-', '_',
// '.', not empty, not starting with '.' and at most kMaxPlainNameBytes long.
bool is_plain_name(std::string_view name);
// Why `name` is not plain (`what` names it: "machine id"); none when it is.
std::optional<std::string> plain_name_refusal(std::string_view what, std::string_view name);

// Creates `dir` (one level, 0700) when missing. Refuses a symlink, a non-directory or a
// directory of another user; takes group and other permissions off one of ours.
Result<void> ensure_private_dir(const std::string& dir);
// Whether files may be read from `dir`: none when it is missing or ours, else why not.
std::optional<std::string> foreign_dir_refusal(const std::string& dir);

// Writes `content` to `temporary` (0600, truncated), syncs it, renames it over `target` and
// syncs the directory. A failed step, the rename included, is the error.
Result<void> replace_file(const std::string& temporary, const std::string& target, std::string_view content);

// Renames `from` to `to`, or, when a file of that name is there already, to the first free
// `to` + ".N" (N = 1, 2, ...), so no earlier one is ever replaced; gives the name taken, the
// error when that fails.
Result<std::string> move_aside(const std::string& from, const std::string& to);
// `move_aside` to `path` + `suffix`.
Result<std::string> set_aside(const std::string& path, std::string_view suffix = ".bad");

Result<std::string> read_whole_file(const std::string& path);

}  // namespace zoral::server
