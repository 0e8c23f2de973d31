// format.h — the three fixed line formats of the engine's log outputs.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/logging/event.h"

namespace zoral::logging {

inline constexpr std::string_view kEngineVersion = "1.0.231";

// zoral.log: "2024-05-01T12:34:56.123456Z  INFO span{a=1}: message key=value\n".
std::string format_text_line(const Event& event, std::chrono::system_clock::time_point now);
// zoral.json: one compact object with ts, levelname, levelno, fingerprint, msg, name, version; then "\n".
std::string format_json_record(const Event& event, std::chrono::system_clock::time_point now);
// Standard output: each body line as "<N> line\n"; empty when the body is empty.
std::string format_journal(const Event& event);

// JSON string escaping: \" \\ \b \f \n \r \t, other controls \u00xx, everything else unchanged.
void append_json_string(std::string& out, std::string_view text);

}  // namespace zoral::logging
