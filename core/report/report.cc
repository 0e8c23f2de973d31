#include <charconv>
#include <cmath>

#include "core/report/report_json.h"
#include "core/serde/json.h"

namespace zoral::report {
namespace {

// f32 in the shortest text that reads back as the same float; null when not finite.
void write_f32(std::string& out, float v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  std::string_view text(buf, static_cast<size_t>(end - buf));
  out += text;
  if (text.find_first_of(".eE") == std::string_view::npos) out += ".0";
}

void key(std::string& out, std::string_view k, bool& first) {
  if (!first) out += ',';
  first = false;
  serde::write_string(out, k);
  out += ':';
}

void write_list(std::string& out, const std::vector<std::string>& v) {
  out += '[';
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) out += ',';
    serde::write_string(out, v[i]);
  }
  out += ']';
}

}  // namespace

void write_json(const MLReport& r, std::string& out) {
  bool first = true;
  out += '{';
  key(out, "name", first), serde::write_string(out, r.name);
  key(out, "result", first), write_f32(out, r.result);
  key(out, "features", first), write_list(out, r.features);
  key(out, "missed_features", first), write_list(out, r.missed_features);
  key(out, "notes", first), serde::write_string(out, r.notes);
  out += '}';
}

void write_json(const ScoringReport& r, std::string& out) {
  bool first = true;
  out += '{';
  key(out, "name", first), serde::write_string(out, r.name);
  key(out, "score", first), write_f32(out, r.score);
  key(out, "verdict", first), out += r.verdict ? "true" : "false";
  if (r.category) key(out, "category", first), serde::write_string(out, *r.category);
  if (r.old_score) key(out, "old_score", first), write_f32(out, *r.old_score);
  if (r.old_verdict) key(out, "old_verdict", first), out += *r.old_verdict ? "true" : "false";
  if (r.user_score) key(out, "user_score", first), write_f32(out, *r.user_score);
  if (r.user_verdict) key(out, "user_verdict", first), out += *r.user_verdict ? "true" : "false";
  if (r.groups) {
    key(out, "groups", first);
    out += '{';
    bool f = true;
    for (const auto& [k, g] : *r.groups) key(out, k, f), write_json(g, out);
    out += '}';
  }
  if (r.used_processes) {
    key(out, "used_processes", first);
    write_list(out, std::vector<std::string>(r.used_processes->begin(), r.used_processes->end()));
  }
  if (r.alerted_groups) {
    key(out, "alerted_groups", first);
    out += '{';
    bool f = true;
    for (const auto& [g, ids] : *r.alerted_groups) {
      key(out, std::to_string(g), f);
      write_list(out, std::vector<std::string>(ids.begin(), ids.end()));
    }
    out += '}';
  }
  key(out, "is_displayed", first), out += r.is_displayed ? "true" : "false";
  key(out, "ml_report", first);
  out += '[';
  for (size_t i = 0; i < r.ml_report.size(); ++i) {
    if (i) out += ',';
    write_json(r.ml_report[i], out);
  }
  out += ']';
  if (r.is_user_sigma) key(out, "is_user_sigma", first), out += "true";
  out += '}';
}

void write_json(const GroupReport& r, std::string& out) {
  if (r.process_uids.empty()) {
    out += "{}";
    return;
  }
  out += "{\"process_uids\":";
  write_list(out, std::vector<std::string>(r.process_uids.begin(), r.process_uids.end()));
  out += '}';
}

}  // namespace zoral::report
