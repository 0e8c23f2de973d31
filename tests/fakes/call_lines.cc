#include "tests/fakes/call_lines.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <atomic>
#include <fstream>
#include <nlohmann/json.hpp>
#include <vector>

#include "proto/describe/describe.h"
#include "proto/describe/enum_name.h"

namespace fakes {
namespace {

using json = nlohmann::json;

// The report's body: the object holding "info", at the top or one level down (the platform).
const json* Body(const json& report) {
  if (!report.is_object()) return nullptr;
  if (report.contains("info")) return &report;
  for (const auto& [key, value] : report.items()) {
    if (value.is_object() && value.contains("info")) return &value;
  }
  return nullptr;
}

std::string Text(const json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

std::string ReportId(std::string_view report) {
  const json parsed = json::parse(report, nullptr, false);
  const json* body = Body(parsed);
  if (!body) return {};
  const auto& info = (*body)["info"];
  return info.is_object() && info.contains("report_id") ? Text(info["report_id"]) : std::string();
}

}  // namespace

std::string EventLine(const qor::xdr::endpoint::Event& event) {
  namespace lx = qor::xdr::endpoint::linux;
  std::string name = std::to_string(event.event_type());
  if (lx::EventType_IsValid(static_cast<int>(event.event_type()))) {
    name = eventmodel::EnumName(static_cast<lx::EventType>(event.event_type()));
    if (name.starts_with("EVENT_TYPE_")) name.erase(0, 11);
  }
  std::string line = fmt::format("{} pid {} {}", name, event.process().process_id(), eventmodel::Describe(&event));
  if (event.data().has_process_exec()) {
    line += fmt::format(" (pid {})", event.data().process_exec().target().process_id());
  }
  return line;
}

std::string ReportSummary(std::string_view report) {
  const json parsed = json::parse(report, nullptr, false);
  const json* body = Body(parsed);
  if (!body) return fmt::format("report of {} bytes that does not read as a report", report.size());
  const json& info = (*body)["info"];
  std::vector<std::string> scores, signatures;
  if (const auto it = body->find("scores"); it != body->end() && it->is_array()) {
    for (const auto& s : *it) {
      if (!s.is_object()) continue;
      scores.push_back(fmt::format("{} {} ({})", Text(s.value("name", json("?"))), Text(s.value("score", json(0))),
                                   Text(s.value("verdict", json(false)))));
    }
  }
  if (const auto it = body->find("signatures"); it != body->end() && it->is_array()) {
    for (const auto& s : *it) {
      if (s.is_object() && s.contains("name")) signatures.push_back(Text(s["name"]));
    }
  }
  const auto processes = body->contains("processes") && (*body)["processes"].is_array() ? (*body)["processes"].size() : 0;
  return fmt::format("report {}: verdict {}, scores {}, signatures {}; {} processes, {} bytes",
                     info.is_object() && info.contains("report_id") ? Text(info["report_id"]) : "?",
                     info.is_object() && info.contains("verdict") ? Text(info["verdict"]) : "?",
                     scores.empty() ? "none" : fmt::format("{}", fmt::join(scores, ", ")),
                     signatures.empty() ? "none" : fmt::format("{}", fmt::join(signatures, ", ")), processes,
                     report.size());
}

std::filesystem::path SaveReport(const std::filesystem::path& dir, std::string_view report) {
  static std::atomic<unsigned> unnamed{0};
  std::string id = ReportId(report);
  // The id names a file only when it is a plain name.
  if (id.empty() || id.find_first_not_of("0123456789abcdefABCDEF-_.") != std::string::npos || id.front() == '.') {
    id = fmt::format("unnamed-{}", unnamed.fetch_add(1));
  }
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::filesystem::path path = dir / ("report-" + id + ".json");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(report.data(), static_cast<std::streamsize>(report.size()));
  if (!out.flush()) return {};
  return path;
}

}  // namespace fakes
