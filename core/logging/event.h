// event.h — one log event as every output sees it: level, origin, named fields, enclosing spans.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zoral::logging {

// From the most to the least severe; the numbers are the JSON `levelno`.
enum class Level : uint8_t { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// The threshold a verbosity selects: 0 takes nothing, 1 ERROR … 5 and more TRACE.
std::optional<Level> threshold_for(unsigned verbosity);
inline bool passes(Level level, std::optional<Level> threshold) {
  return threshold.has_value() && static_cast<uint8_t>(level) <= static_cast<uint8_t>(*threshold);
}

struct Field {
  std::string name;
  std::string value;  // texts as they are; other kinds already in their debug rendering
  bool is_text = true;
};

struct SpanData {
  std::string name;
  std::vector<Field> fields;
};

struct Event {
  Level level = Level::Info;
  std::string_view target;
  std::string_view module_path;  // empty when unknown
  std::string_view file;
  uint32_t line = 0;
  std::vector<Field> fields;                 // "message" holds the main text
  const std::vector<SpanData>* spans = nullptr;  // outermost first

  const Field* field(std::string_view name) const;
};

}  // namespace zoral::logging
