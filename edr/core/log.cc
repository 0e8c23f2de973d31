#include "edr/core/log.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "edr/core/log_sinks.h"

namespace travik::log {
namespace {

std::atomic<std::shared_ptr<spdlog::logger>>& GlobalSlot() {
  static std::atomic<std::shared_ptr<spdlog::logger>> slot{NewInitialLogger()};
  return slot;
}

std::atomic<int> wrapped_skip{1};
std::atomic<int> color_override{-1};

}  // namespace

bool IsErrorLevel(Level level) { return level >= Level::kError; }
bool IsInfoLevel(Level level) { return level < Level::kError; }

std::string_view JournaldLevelPrefix(Level level) {
  switch (level) {
    case Level::kDebug: return "<7>";
    case Level::kInfo: return "<6>";
    case Level::kWarn: return "<4>";
    case Level::kError: return "<3>";
    case Level::kDPanic:
    case Level::kPanic: return "<0>";
    case Level::kFatal: return "<2>";
  }
  return {};
}

std::string_view LevelName(Level level) {
  switch (level) {
    case Level::kDebug: return "debug";
    case Level::kInfo: return "info";
    case Level::kWarn: return "warn";
    case Level::kError: return "error";
    case Level::kDPanic: return "dpanic";
    case Level::kPanic: return "panic";
    case Level::kFatal: return "fatal";
  }
  return {};
}

std::string_view LevelNameUpper(Level level) {
  switch (level) {
    case Level::kDebug: return "DEBUG";
    case Level::kInfo: return "INFO";
    case Level::kWarn: return "WARN";
    case Level::kError: return "ERROR";
    case Level::kDPanic: return "DPANIC";
    case Level::kPanic: return "PANIC";
    case Level::kFatal: return "FATAL";
  }
  return {};
}

// spdlog has one level fewer at the top: both panic levels travel as errors.
spdlog::level::level_enum ToSpdlog(Level level) {
  switch (level) {
    case Level::kDebug: return spdlog::level::debug;
    case Level::kInfo: return spdlog::level::info;
    case Level::kWarn: return spdlog::level::warn;
    case Level::kError:
    case Level::kDPanic:
    case Level::kPanic: return spdlog::level::err;
    case Level::kFatal: return spdlog::level::critical;
  }
  return spdlog::level::info;
}

Level FromSpdlog(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace:
    case spdlog::level::debug: return Level::kDebug;
    case spdlog::level::info: return Level::kInfo;
    case spdlog::level::warn: return Level::kWarn;
    case spdlog::level::err: return Level::kError;
    case spdlog::level::critical: return Level::kFatal;
    default: return Level::kInfo;
  }
}

void SetGlobalLogger(std::shared_ptr<spdlog::logger> logger, bool wrapped) {
  wrapped_skip.store(wrapped ? 2 : 1);
  auto old = GlobalSlot().exchange(std::move(logger));
  if (old) old->flush();
}

std::shared_ptr<spdlog::logger> GlobalLogger() { return GlobalSlot().load(); }

std::string UnitOf(std::string_view file) {
  // Without a wrapped logger the caller seen is the facade itself.
  if (wrapped_skip.load(std::memory_order_relaxed) != 2) return "log";
  size_t slash = file.rfind('/');
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  size_t dot = file.rfind('.');
  if (dot != std::string_view::npos) file = file.substr(0, dot);
  return std::string(file);
}

bool ColorEnabled() {
  int forced = color_override.load(std::memory_order_relaxed);
  if (forced >= 0) return forced == 1;
  static const bool enabled = [] {
    // The usual overrides: NO_COLOR turns colour off, FORCE_COLOR on (also
    // into a file or pipe); "0" or empty means unset.
    auto set = [](const char* name) {
      const char* v = std::getenv(name);
      return v && *v && std::string_view(v) != "0";
    };
    if (set("NO_COLOR")) return false;
    if (set("FORCE_COLOR")) return true;
    if (!::isatty(STDOUT_FILENO)) return false;
    const char* term = std::getenv("TERM");
    return term && *term && std::string_view(term) != "dumb";
  }();
  return enabled;
}

void SetColorEnabledForTesting(int enabled) { color_override.store(enabled); }

void Write(Level level, std::string_view logger_name, std::string_view color, std::string_view text,
           const std::source_location& where) {
  std::shared_ptr<spdlog::logger> logger = GlobalLogger();
  if (!logger) return;
  const auto spd_level = ToSpdlog(level);
  if (!logger->should_log(spd_level)) return;
  std::string colored;
  if (!color.empty() && ColorEnabled()) {
    colored.reserve(color.size() + text.size() + 4);
    colored.append(color).append(text).append("\x1b[0m");
    text = colored;
  }
  spdlog::details::log_msg msg(spdlog::source_loc{where.file_name(), static_cast<int>(where.line()),
                                                  where.function_name()},
                               spdlog::string_view_t(logger_name.data(), logger_name.size()), spd_level,
                               spdlog::string_view_t(text.data(), text.size()));
  for (const auto& sink : logger->sinks()) {
    if (sink->should_log(spd_level)) sink->log(msg);
  }
}

void Flush() {
  if (auto logger = GlobalLogger()) {
    for (const auto& sink : logger->sinks()) sink->flush();
  }
}

void ExitAfterFatal() {
  Flush();
  // Other threads may still be running; skip static destructors.
  std::_Exit(1);
}

Logger TravikPrefix(std::string_view unit) { return Logger("travik." + std::string(unit)); }

}  // namespace travik::log
