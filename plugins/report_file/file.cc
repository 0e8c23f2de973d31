#include "plugins/report_file/file.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <source_location>

#include <fmt/format.h>

#include "core/error/debug_text.h"
#include "core/logging/log.h"
#include "core/report/report.h"
#include "core/settings/parse.h"
#include "plugins/report_file/report_dir.h"
#include "plugins/report_file/report_json.h"
#include "plugins/report_file/settings.h"

namespace zoral::plugins::report_file {
namespace {

constexpr std::string_view kTarget = "file_lin";

void log_line(log::Level level, std::string message) {
  log::event(level, std::move(message), {}, std::source_location::current(), kTarget);
}

// Plain decimal with the fewest digits that read back as the same float: no exponent, no
// point for a whole value.
std::string score_text(std::optional<float> score) {
  float v = score.value_or(0.0f);
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // Shortest digits first, then written out without an exponent.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  const std::size_t e = sci.find('e');
  int exponent = std::stoi(std::string(sci.substr(e + 1)));
  std::string sign = sci[0] == '-' ? "-" : "";
  std::string digits;
  for (char ch : sci.substr(sign.size(), e - sign.size()))
    if (ch != '.') digits += ch;
  std::string out;
  const int point = exponent + 1;  // digits before the decimal point
  if (point <= 0) out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  else if (static_cast<std::size_t>(point) >= digits.size())
    out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  else out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  if (v == 0.0f) out = "0";
  return sign + out;
}

std::string score_lines(const std::vector<report::ScoringReport>& scores) {
  std::string out;
  for (const report::ScoringReport& s : scores) {
    if (!out.empty()) out += '\n';
    out += fmt::format("\tName: {}\tConsider: {}\tScore: {}\tOld score: {}\tUser score: {}", s.name, s.consider,
                       score_text(s.score), score_text(s.old_score), score_text(s.user_score));
  }
  return out;
}

}  // namespace

Result<void> File::set_settings(const serde::Value& value) {
  auto read = read_settings(value);
  if (!read) return std::move(read).error();
  SettingsStore::instance().replace(std::move(*read));
  // The directory is prepared only by this call; writes before it need an existing one.
  return prepare_reports_dir(current_reports_dir());
}

std::string File::current_reports_dir() const {
  return SettingsStore::instance().read([](const Settings& s) { return s.reports_dir; });
}

Result<void> File::write_report(const report::Report& report) const {
  const report::LinuxReport* linux = report.linux_report();
  if (linux == nullptr) return Error::msg("wrong reporting platform, expected linux");
  const std::string text = report_file_json(report);

  return SettingsStore::instance().read([&](const Settings& settings) -> Result<void> {
    if (settings.big_report_size_limit && text.size() > *settings.big_report_size_limit) {
      if (log::enabled(log::Level::Error))
        log_line(log::Level::Error, fmt::format("generated report is bigger than allowed size, will not be saved: "
                                                "{} > {} bytes",
                                                text.size(), *settings.big_report_size_limit));
      return {};
    }
    auto path = store_report(settings.reports_dir, random_report_name(), text);
    if (!path) {
      // The caller drops the failure, so this line is the only trace of a lost report.
      if (log::enabled(log::Level::Error))
        log_line(log::Level::Error, fmt::format("report not saved: {}", path.error().to_string()));
      return std::move(path).error();
    }
    if (log::enabled(log::Level::Info)) {
      const std::string shown = settings::is_valid_utf8(*path) ? "Some(" + debug_quote(*path) + ")" : "None";
      log_line(log::Level::Info, fmt::format("New ZORAL report: {}\nScores:\n{}", shown, score_lines(linux->scores)));
    }
    return {};
  });
}

std::unique_ptr<Reporting> make_file() { return std::make_unique<File>(); }

}  // namespace zoral::plugins::report_file
