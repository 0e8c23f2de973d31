// log.h — log lines of the Suricata support go to their own targets, so that they can be told
// apart from the rest of the engine's log.
#pragma once

#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "core/logging/log.h"

namespace zoral::suricata {

inline constexpr std::string_view kTarget = "zoral::suricata";
inline constexpr std::string_view kVarsTarget = "zoral::suricata::vars";

inline void log_to(std::string_view target, log::Level level, std::string message, std::vector<log::Field> fields = {},
                   std::source_location where = std::source_location::current()) {
  if (log::enabled(level)) log::event(level, std::move(message), std::move(fields), where, target);
}

}  // namespace zoral::suricata
