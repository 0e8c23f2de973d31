// utils.h — small services of the server: the running executable's hash and the count of
// report files waiting on disk.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/error/result.h"

namespace zoral::server {

// SHA-1 of the running executable (/proc/self/exe) as 40 lower-case hex digits, read by streaming.
// Fails with "Unable to get current executable path.", "Unable to locate current executable for
// hashing." or "Failed to read current executable for hashing.", each with the system error.
Result<std::string> calculate_current_executable_hash();
// The SHA-1 of one file, as above.
Result<std::string> sha1_file_hex(const std::string& path);

// Entries of `dir` that are not directories (links count as what they point to); 0 when the
// directory cannot be listed.
uint64_t count_files_in(const std::string& dir);

// The report count: the reports directory of the "file" reporting plugin, when that plugin is
// loaded (the lookup answers nothing when it is disabled), counted as above.
uint64_t count_reports_on_disk(const std::function<std::optional<std::string>()>& reports_dir_of_file_plugin);

}  // namespace zoral::server
