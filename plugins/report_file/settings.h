// settings.h — the report file plugin's settings: where reports go and the largest report
// still written, read from the plugin's section of the engine settings and kept once for the
// whole process behind a reader-writer lock.
#pragma once

#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "core/error/result.h"
#include "core/serde/value.h"
#include "core/settings/record.h"

namespace zoral::plugins::report_file {

inline constexpr std::string_view kDefaultReportsDir = "/tmp/reports";

struct Settings {
  static constexpr std::string_view kRecordName = "Settings";

  std::string reports_dir = std::string(kDefaultReportsDir);
  std::optional<std::uint64_t> big_report_size_limit;  // none: no limit

  template <class Self, class V>
  static void fields(Self& s, V& v) {
    v("reports_dir", s.reports_dir);
    // May be left out of the list form as well.
    v("big_report_size_limit", s.big_report_size_limit, settings::kDefaulted);
  }
};

// Reads the section (a table, or a list in field order); errors are of the configuration kind.
Result<Settings> read_settings(const serde::Value& section);

// The one settings object of the process; defaults until the first successful set.
class SettingsStore {
 public:
  static SettingsStore& instance();

  void replace(Settings settings);
  Settings copy() const;
  // Runs `f` with the settings under the shared lock, which stays held for all of `f`.
  template <class F>
  decltype(auto) read(F&& f) const {
    std::shared_lock lock(mutex_);
    return f(static_cast<const Settings&>(settings_));
  }

 private:
  mutable std::shared_mutex mutex_;
  Settings settings_;
};

}  // namespace zoral::plugins::report_file
