// report_store.h — the report files of the file reporting plugin as the endpoints hand them
// out: up to N parsed reports from the reports directory, and their removal once delivered.
// The directory is created (0700) when missing and refused when it is a symbolic link or
// belongs to another user, so reports are never read from or deleted in a place someone
// else controls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error/result.h"
#include "core/serde/value.h"
#include "server/settings.h"

namespace zoral::server {

struct StoredReport {
  std::string path;
  serde::Value value;
};

class ReportStore {
 public:
  // The "reports_dir" of the "file" reporting plugin; none when that plugin is not configured
  // or is disabled.
  static std::optional<ReportStore> from_settings(const Settings& settings);
  explicit ReportStore(std::string dir) : dir_(std::move(dir)) {}

  const std::string& dir() const { return dir_; }
  // Creates the directory when missing; refuses a link or a directory of another owner.
  Result<void> ensure_dir() const;
  // Up to `count` reports, in listing order: files named "*.json" (not directories). A file
  // that cannot be read or parsed is logged and removed. With `remove` each returned file is
  // deleted as it is read.
  Result<std::vector<StoredReport>> load_reports(uint64_t count, bool remove) const;
  // Deletes the files in order; stops at the first failure.
  Result<void> remove_reports(const std::vector<std::string>& paths) const;

 private:
  std::string dir_;
};

// Removes one delivered report; a failure is logged, not returned.
void remove_report(const ReportStore& store, const std::string& path);

}  // namespace zoral::server
