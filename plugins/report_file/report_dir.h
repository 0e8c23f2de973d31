// report_dir.h — the reports directory on disk. The engine makes it (0700, refusing a
// symbolic link or a directory of another user) and clears its "tmp" subdirectory at start;
// each report is written privately (0600) under "tmp", synced, and renamed into the directory,
// so readers see a report whole or not at all.
#pragma once

#include <string>
#include <string_view>

#include "core/error/result.h"

namespace zoral::plugins::report_file {

inline constexpr std::string_view kTmpDir = "tmp";
inline constexpr std::string_view kReportExtension = ".json";
inline constexpr std::string_view kTmpExtension = ".json.tmp";

// Creates `dir` with its missing parents, makes it private, and replaces "tmp" by an empty one.
Result<void> prepare_reports_dir(const std::string& dir);

// A uniformly random 64-bit number in decimal, zero-padded to 20 digits.
std::string random_report_name();

// Writes `content` as the report `name` of `dir`; gives the final path.
Result<std::string> store_report(const std::string& dir, std::string_view name, std::string_view content);

}  // namespace zoral::plugins::report_file
