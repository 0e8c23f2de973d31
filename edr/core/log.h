// log.h — the process-wide logging facade. Every message goes to the logger
// named "travik.<unit>", where the unit is the source file of the caller.
#pragma once

#include <fmt/format.h>
#include <spdlog/logger.h>

#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>

namespace travik::log {

// Levels of the structured logger, in their order.
enum class Level : int { kDebug = -1, kInfo = 0, kWarn = 1, kError = 2, kDPanic = 3, kPanic = 4, kFatal = 5 };

bool IsErrorLevel(Level level);  // error, dpanic, panic, fatal
bool IsInfoLevel(Level level);   // debug, info, warn
// The system-journal priority prefix ("<6>" for info); empty for unknown levels.
std::string_view JournaldLevelPrefix(Level level);
std::string_view LevelName(Level level);       // "debug", "info", "warn", ...
std::string_view LevelNameUpper(Level level);  // "DEBUG", "INFO", "WARN", ...
spdlog::level::level_enum ToSpdlog(Level level);
Level FromSpdlog(spdlog::level::level_enum level);

// Installs the process-wide logger. `wrapped` false keeps every message under
// the unit "log" (the first logger, before the agent knows its options).
void SetGlobalLogger(std::shared_ptr<spdlog::logger> logger, bool wrapped);
std::shared_ptr<spdlog::logger> GlobalLogger();
// The unit a call from `file` is attributed to under the current setting.
std::string UnitOf(std::string_view file);
// Whether standard output is a terminal that shows colours (NO_COLOR and
// FORCE_COLOR override the test).
bool ColorEnabled();
// Overrides the terminal test (tests).
void SetColorEnabledForTesting(int enabled /* -1 detect, 0 off, 1 on */);

// Writes one record under `logger_name`; the colour, if any, wraps the text.
void Write(Level level, std::string_view logger_name, std::string_view color, std::string_view text,
           const std::source_location& where);
// Flushes every sink of the process-wide logger.
void Flush();

inline constexpr std::string_view kGreen = "\x1b[32m";
inline constexpr std::string_view kYellow = "\x1b[33m";
inline constexpr std::string_view kRed = "\x1b[31m";
inline constexpr std::string_view kRedBackground = "\x1b[41m";

// A format text that remembers where it was written.
template <typename... Args>
struct FormatAt {
  template <typename S>
  consteval FormatAt(const S& s, std::source_location where = std::source_location::current())  // NOLINT
      : fmt(s), where(where) {}
  fmt::format_string<Args...> fmt;
  std::source_location where;
};

[[noreturn]] void ExitAfterFatal();

// A logger with a fixed name, drawn from the process-wide logger at each call.
class Logger {
 public:
  Logger() = default;  // no name: the name given to Named is taken as is
  explicit Logger(std::string name) : name_(std::move(name)) {}
  Logger Named(std::string_view name) const {
    return Logger(name_.empty() ? std::string(name) : name_ + "." + std::string(name));
  }
  const std::string& name() const { return name_; }

  template <typename... Args>
  void Debug(FormatAt<std::type_identity_t<Args>...> f, Args&&... args) const {
    Write(Level::kDebug, name_, {}, fmt::format(f.fmt, std::forward<Args>(args)...), f.where);
  }
  template <typename... Args>
  void Info(FormatAt<std::type_identity_t<Args>...> f, Args&&... args) const {
    Write(Level::kInfo, name_, {}, fmt::format(f.fmt, std::forward<Args>(args)...), f.where);
  }
  template <typename... Args>
  void Success(FormatAt<std::type_identity_t<Args>...> f, Args&&... args) const {
    Write(Level::kInfo, name_, kGreen, fmt::format(f.fmt, std::forward<Args>(args)...), f.where);
  }
  template <typename... Args>
  void Warn(FormatAt<std::type_identity_t<Args>...> f, Args&&... args) const {
    Write(Level::kInfo, name_, kYellow, fmt::format(f.fmt, std::forward<Args>(args)...), f.where);
  }
  template <typename... Args>
  void Err(FormatAt<std::type_identity_t<Args>...> f, Args&&... args) const {
    Write(Level::kError, name_, kRed, fmt::format(f.fmt, std::forward<Args>(args)...), f.where);
  }
  template <typename... Args>
  void Error(FormatAt<std::type_identity_t<Args>...> f, Args&&... args) const {
    Write(Level::kError, name_, kRed, fmt::format(f.fmt, std::forward<Args>(args)...), f.where);
  }
  template <typename... Args>
  [[noreturn]] void Fatal(FormatAt<std::type_identity_t<Args>...> f, Args&&... args) const {
    Write(Level::kFatal, name_, kRedBackground, fmt::format(f.fmt, std::forward<Args>(args)...), f.where);
    ExitAfterFatal();
  }

 private:
  std::string name_;
};

// The logger "travik.<unit>"; the filter language gets its own this way.
Logger TravikPrefix(std::string_view unit);

#define TRAVIK_LOG_FN(NAME, LEVEL, COLOR)                                                       \
  template <typename... Args>                                                                   \
  void NAME(FormatAt<std::type_identity_t<Args>...> f, Args&&... args) {                        \
    Write(LEVEL, "travik." + UnitOf(f.where.file_name()), COLOR,                                \
          fmt::format(f.fmt, std::forward<Args>(args)...), f.where);                            \
  }
TRAVIK_LOG_FN(Debug, Level::kDebug, {})
TRAVIK_LOG_FN(Info, Level::kInfo, {})
TRAVIK_LOG_FN(Success, Level::kInfo, kGreen)
// Warnings are written at info level.
TRAVIK_LOG_FN(Warn, Level::kInfo, kYellow)
TRAVIK_LOG_FN(Err, Level::kError, kRed)
#undef TRAVIK_LOG_FN

template <typename... Args>
[[noreturn]] void Fatal(FormatAt<std::type_identity_t<Args>...> f, Args&&... args) {
  Write(Level::kFatal, "travik." + UnitOf(f.where.file_name()), kRedBackground,
        fmt::format(f.fmt, std::forward<Args>(args)...), f.where);
  ExitAfterFatal();
}

}  // namespace travik::log
