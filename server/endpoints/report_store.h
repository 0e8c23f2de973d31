// report_store.h — the report files of the file reporting plugin as the endpoints hand them
// out: up to N parsed reports from the reports directory, claimed by one fetch, and their
// removal once the reply that carries them was written. The directory is created (0700) when
// missing and refused when it is a symbolic link or belongs to another user, so reports are
// never read from or deleted in a place someone else controls; a link in it is never followed.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error/result.h"
#include "core/serde/value.h"
#include "server/settings.h"

namespace zoral::server {

// Below the reports directory: report files that could not be read or parsed, kept for
// inspection.
inline constexpr std::string_view kBadReportsDir = "bad";

struct StoredReport {
  std::string path;
  serde::Value value;
};

class ReportStore;

// The reports one fetch took. While the claim holds them no other fetch hands them out; their
// files go only with `delivered`, called once the reply that carries them was written. A claim
// dropped without it leaves them for a later fetch.
class ReportClaim {
 public:
  ReportClaim() = default;
  ReportClaim(ReportClaim&& other) noexcept { *this = std::move(other); }
  ReportClaim& operator=(ReportClaim&& other) noexcept;
  ReportClaim(const ReportClaim&) = delete;
  ReportClaim& operator=(const ReportClaim&) = delete;
  ~ReportClaim() { release(); }

  std::vector<StoredReport>& reports() { return reports_; }
  // Removes the files of every claimed report. Each failure is logged; the first is the error.
  Result<void> delivered();

 private:
  friend class ReportStore;
  struct Claims {
    std::mutex mu;
    std::set<std::string> paths;
  };
  void release();

  std::shared_ptr<Claims> claims_;
  std::vector<StoredReport> reports_;
};

class ReportStore {
 public:
  // The "reports_dir" of the "file" reporting plugin; none when that plugin is not configured
  // or is disabled.
  static std::optional<ReportStore> from_settings(const Settings& settings);
  explicit ReportStore(std::string dir) : dir_(std::move(dir)) {}

  const std::string& dir() const { return dir_; }
  // Creates the directory when missing; refuses a link or a directory of another owner, and
  // takes group and other permissions off one of ours.
  Result<void> ensure_dir() const;
  // Up to `count` reports that no other claim holds, in listing order: regular files named
  // "*.json" (a link is never followed). A file that cannot be read or parsed is logged and
  // moved into kBadReportsDir, under a name no earlier one has.
  Result<ReportClaim> claim_reports(uint64_t count) const;

  // Copies of a store share their claims and turns. One report stream at a time; none when the
  // turn did not come within `wait`.
  std::optional<std::unique_lock<std::timed_mutex>> stream_turn(std::chrono::milliseconds wait) const {
    std::unique_lock turn(shared_->stream, std::defer_lock);
    if (!turn.try_lock_for(wait)) return std::nullopt;
    return turn;
  }

 private:
  struct Shared {
    std::shared_ptr<ReportClaim::Claims> claims = std::make_shared<ReportClaim::Claims>();
    std::timed_mutex stream;
  };
  // Moves a report file that cannot be used into kBadReportsDir.
  void move_bad(const std::string& path, const std::string& why) const;

  std::string dir_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace zoral::server
