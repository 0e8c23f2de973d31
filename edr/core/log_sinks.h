// log_sinks.h — the agent's line formats and the sinks that write them.
#pragma once

#include <spdlog/formatter.h>
#include <spdlog/sinks/base_sink.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "edr/core/log.h"

namespace travik::log {

// One line per entry: the present elements (time, level, logger name, caller,
// function, message) separated by tabs, then a line feed.
struct LineLayout {
  enum class Time { kNone, kEpochSeconds, kIsoLocal } time = Time::kEpochSeconds;
  enum class LevelText { kLower, kUpper, kJournald } level = LevelText::kLower;
  bool caller = true;
  bool function = false;
};

inline constexpr LineLayout kInitialLayout{LineLayout::Time::kEpochSeconds, LineLayout::LevelText::kLower, false, false};
inline constexpr LineLayout kDefaultLayout{LineLayout::Time::kEpochSeconds, LineLayout::LevelText::kLower, true, false};
inline constexpr LineLayout kJournaldLayout{LineLayout::Time::kNone, LineLayout::LevelText::kJournald, true, true};
inline constexpr LineLayout kFileLayout{LineLayout::Time::kIsoLocal, LineLayout::LevelText::kUpper, true, true};

class LineFormatter final : public spdlog::formatter {
 public:
  explicit LineFormatter(LineLayout layout) : layout_(layout) {}
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
  std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<LineFormatter>(layout_); }

 private:
  LineLayout layout_;
};

// "dir/file.cc:12" from a source position.
std::string CallerText(const char* file, int line);
// "EndpointAgent::Run" from the compiler's whole signature of a function
// ("travik::Result<void> travik::EndpointAgent::Run()"): its name and the
// class or namespace around it, without return type, parameters, template
// arguments or the lambda it may sit in.
std::string ShortFunctionName(std::string_view signature);

using LevelFilter = std::function<bool(Level)>;

// Writes formatted entries to a file descriptor; writes are serialised.
class FdSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  FdSink(int fd, LineLayout layout, LevelFilter accept);

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override {}

 private:
  int fd_;
  LevelFilter accept_;
};

// Hands each formatted entry to a write function (the log file rotator).
class WriterSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  using WriteFn = std::function<void(std::string_view)>;
  WriterSink(WriteFn write, LineLayout layout, LevelFilter accept);

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override {}

 private:
  WriteFn write_;
  LevelFilter accept_;
};

// The logger used before any other is installed: info-side entries to
// standard output, error-side entries to standard error.
std::shared_ptr<spdlog::logger> NewInitialLogger();

}  // namespace travik::log
