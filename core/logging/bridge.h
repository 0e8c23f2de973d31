// bridge.h — the record-style interface (spdlog, as libraries use it) fed into the engine's
// outputs: each record becomes an event with its origin in the fields log.target,
// log.module_path, log.file and log.line.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include <spdlog/logger.h>

#include "core/logging/event.h"

namespace zoral::logging {

// Makes spdlog's default logger feed the dispatcher, up to the given level (none: off).
void install_record_bridge(std::optional<Level> max);
// A named spdlog logger that feeds the dispatcher; its name is the records' target and module path.
std::shared_ptr<spdlog::logger> bridged_logger(std::string name);
// One record through the bridge, with the given target (and module path).
void bridged_record(Level level, std::string_view target, std::string_view message, std::string_view file = {},
                    int line = 0);

}  // namespace zoral::logging
