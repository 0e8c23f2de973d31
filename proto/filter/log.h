// log.h — the one process-wide logger of the filter languages; empty by default.
//
// Fill it, if at all, before any filter is compiled or evaluated: it is read
// without a lock on every evaluation.
#pragma once

#include <fmt/format.h>

#include <string_view>

namespace filter::kql {

class KQLLogger {
 public:
  virtual ~KQLLogger() = default;
  virtual void Debug(std::string_view line) = 0;
  virtual void Error(std::string_view line) = 0;
  virtual void Info(std::string_view line) = 0;
  virtual void Warn(std::string_view line) = 0;
};

void SetLogger(KQLLogger* logger);  // null empties the slot
KQLLogger* Logger();

enum class LogLevel { kDebug, kError, kInfo, kWarn };

template <class... Args>
void Log(LogLevel level, fmt::format_string<Args...> format, Args&&... args) {
  KQLLogger* l = Logger();
  if (l == nullptr) return;
  std::string line = fmt::format(format, std::forward<Args>(args)...);
  switch (level) {
    case LogLevel::kDebug: l->Debug(line); break;
    case LogLevel::kError: l->Error(line); break;
    case LogLevel::kInfo: l->Info(line); break;
    case LogLevel::kWarn: l->Warn(line); break;
  }
}

}  // namespace filter::kql
