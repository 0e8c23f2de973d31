// file.h — the reporting plugin "file": every finished report of a Linux host becomes one
// compact JSON file in the reports directory, where the endpoints pick it up, deliver it and
// remove it. The plugin holds nothing per instance; its settings are process-wide.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/plugin/plugin.h"

namespace zoral::plugins::report_file {

class File final : public Reporting {
 public:
  std::string_view name() const override { return "file"; }
  std::string_view type_name() const override { return "File"; }
  std::size_t object_size() const override { return 0; }  // a plugin without fields
  // Reads the plugin's settings section, makes them the process-wide settings and prepares
  // the reports directory; an unreadable section leaves the previous settings in force.
  Result<void> set_settings(const serde::Value& value) override;
  Result<void> on_report(const report::Report& report) override { return write_report(report); }

  // Writes a Linux report as one file; other platforms are refused. A report above the size
  // limit is logged and dropped, which is a success.
  Result<void> write_report(const report::Report& report) const;
  // The configured reports directory.
  std::string current_reports_dir() const;
};

std::unique_ptr<Reporting> make_file();

}  // namespace zoral::plugins::report_file
