// log_output.h — where the agent's log entries go: the terminal streams in
// the chosen format and level, and the rotating log file.
#pragma once

#include <spdlog/logger.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "edr/core/core_context.h"
#include "edr/core/log.h"
#include "edr/core/rotator.h"

namespace travik {

// True for info and warning only.
bool IsInfoLevelDebugDisabled(log::Level level);

struct LogStreams {
  int out = STDOUT_FILENO;
  int err = STDERR_FILENO;
};

struct LoggingCore {
  std::vector<spdlog::sink_ptr> sinks;
  std::shared_ptr<Rotator> rotator;  // set when a log file is written
};

LoggingCore NewLoggingCore(const LogOptions& options, LogStreams streams = {});
// A logger over the sinks of NewLoggingCore, ready for log::SetGlobalLogger;
// a line repeated from one place is written once per period (log_repeats.h).
std::shared_ptr<spdlog::logger> NewAgentLogger(const LogOptions& options, LogStreams streams = {});

}  // namespace travik
