#include "core/logging/format.h"

#include <ctime>

#include <fmt/format.h>

#include "core/error/debug_text.h"

namespace zoral::logging {
namespace {

struct LevelText {
  std::string_view text_line, levelname;
  char journal;
};

LevelText level_text(Level level) {
  switch (level) {
    case Level::Error: return {"ERROR", "ERROR", '3'};
    case Level::Warn: return {" WARN", "WARNING", '4'};
    case Level::Info: return {" INFO", "INFO", '5'};
    case Level::Debug: return {"DEBUG", "DEBUG", '6'};
    case Level::Trace: return {"TRACE", "TRACE", '7'};
  }
  return {"TRACE", "TRACE", '7'};
}

std::tm utc(std::chrono::system_clock::time_point now) {
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return tm;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// name=value for the text line; texts in their quoted debug form.
void append_field(std::string& out, const Field& f) {
  std::string_view name = f.name;
  if (starts_with(name, "r#")) name.remove_prefix(2);
  out += name;
  out += '=';
  out += f.is_text ? debug_quote(f.value) : f.value;
}

}  // namespace

std::optional<Level> threshold_for(unsigned verbosity) {
  if (verbosity == 0) return std::nullopt;
  if (verbosity >= 5) return Level::Trace;
  return static_cast<Level>(verbosity);
}

const Field* Event::field(std::string_view name) const {
  for (const Field& f : fields) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

std::string format_text_line(const Event& event, std::chrono::system_clock::time_point now) {
  std::tm tm = utc(now);
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
  if (micros < 0) micros += 1000000;
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z {} ", tm.tm_year + 1900, tm.tm_mon + 1,
                                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros, level_text(event.level).text_line);
  if (event.spans != nullptr && !event.spans->empty()) {
    for (const SpanData& span : *event.spans) {
      out += span.name;
      if (!span.fields.empty()) {
        out += '{';
        for (size_t i = 0; i < span.fields.size(); ++i) {
          if (i) out += ' ';
          append_field(out, span.fields[i]);
        }
        out += '}';
      }
      out += ':';
    }
    out += ' ';
  }
  bool first = true;
  for (const Field& f : event.fields) {
    if (starts_with(f.name, "log.")) continue;
    if (!first) out += ' ';
    first = false;
    if (f.name == "message") {
      out += f.value;
    } else {
      append_field(out, f);
    }
  }
  out += '\n';
  return out;
}

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

std::string format_json_record(const Event& event, std::chrono::system_clock::time_point now) {
  // A later field of the same name replaces an earlier one, as the collector's map does.
  const Field* message = nullptr;
  const Field* module = nullptr;
  for (const Field& f : event.fields) {
    if (f.name == "message") message = &f;
    if (f.name == "log.module_path") module = &f;
  }
  std::tm tm = utc(now);
  LevelText lt = level_text(event.level);
  std::string out = fmt::format("{{\"ts\":\"{:04}-{:02}-{:02} {:02}:{:02}:{:02}\",\"levelname\":\"{}\",\"levelno\":{}",
                                tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                                lt.levelname, static_cast<int>(event.level));
  out += ",\"fingerprint\":\"\",\"msg\":";
  append_json_string(out, message ? std::string_view(message->value) : std::string_view("no message"));
  out += ",\"name\":";
  std::string_view name = module ? std::string_view(module->value)
                          : !event.module_path.empty() ? event.module_path
                                                       : std::string_view("unknown");
  append_json_string(out, name);
  out += ",\"version\":";
  append_json_string(out, kEngineVersion);
  out += "}\n";
  return out;
}

std::string format_journal(const Event& event) {
  std::string body;
  for (const Field& f : event.fields) {
    if (f.name == "message") {
      body += f.value;
    } else if (f.name == "log.target" || f.name == "log.module_path" || f.name == "log.file" ||
               f.name == "log.line") {
      continue;
    } else {
      body += " (field:" + f.name + ", value:" + f.value + ")";
    }
  }
  std::string out;
  char priority = level_text(event.level).journal;
  size_t start = 0;
  while (start < body.size()) {
    size_t end = body.find('\n', start);
    std::string_view line = std::string_view(body).substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out += '<';
    out += priority;
    out += "> ";
    out += line;
    out += '\n';
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace zoral::logging
