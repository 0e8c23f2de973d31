// report_store.h — the report files of the file reporting plugin as the endpoints hand them
// out: up to N parsed reports from the reports directory, and their removal once delivered.
// The directory is created (0700) when missing and refused when it is a symbolic link or
// belongs to another user, so reports are never read from or deleted in a place someone
// else controls.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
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

  // Copies of a store share its turns. One fetch (read, reply, remove) at a time:
  std::unique_lock<std::mutex> fetch_turn() const { return std::unique_lock(turns_->fetch); }
  // One report stream at a time; none when the turn did not come within `wait`.
  std::optional<std::unique_lock<std::timed_mutex>> stream_turn(std::chrono::milliseconds wait) const {
    std::unique_lock turn(turns_->stream, std::defer_lock);
    if (!turn.try_lock_for(wait)) return std::nullopt;
    return turn;
  }

 private:
  struct Turns {
    std::mutex fetch;
    std::timed_mutex stream;
  };
  std::string dir_;
  std::shared_ptr<Turns> turns_ = std::make_shared<Turns>();
};

// Removes one delivered report; a failure is logged, not returned.
void remove_report(const ReportStore& store, const std::string& path);

}  // namespace zoral::server
