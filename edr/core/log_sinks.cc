#include "edr/core/log_sinks.h"

#include <fmt/chrono.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <vector>

namespace travik::log {
namespace {

void Append(spdlog::memory_buf_t& dest, std::string_view text) { dest.append(text.data(), text.data() + text.size()); }

void AppendIsoLocal(spdlog::memory_buf_t& dest, spdlog::log_clock::time_point tp) {
  using namespace std::chrono;
  const auto since = tp.time_since_epoch();
  const time_t secs = duration_cast<seconds>(since).count();
  const int millis = static_cast<int>(duration_cast<milliseconds>(since).count() % 1000);
  struct tm tm {};
  localtime_r(&secs, &tm);
  char buf[64];
  size_t n = strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  Append(dest, std::string_view(buf, n));
  fmt::format_to(std::back_inserter(dest), ".{:03d}", millis);
  if (tm.tm_gmtoff == 0) {
    Append(dest, "Z");
  } else {
    long off = tm.tm_gmtoff;
    char sign = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    fmt::format_to(std::back_inserter(dest), "{}{:02d}{:02d}", sign, off / 3600, (off % 3600) / 60);
  }
}

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

std::string CallerText(const char* file, int line) {
  std::string_view path(file ? file : "");
  size_t slash = path.rfind('/');
  if (slash != std::string_view::npos && slash > 0) {
    size_t prev = path.rfind('/', slash - 1);
    path.remove_prefix(prev == std::string_view::npos ? 0 : prev + 1);
  }
  return fmt::format("{}:{}", path, line);
}

std::string ShortFunctionName(std::string_view signature) {
  // The parameters start at the first '(' outside brackets; the name starts
  // after the last blank before it, which ends the return type.
  int depth = 0;
  size_t begin = 0, end = signature.size();
  for (size_t i = 0; i < signature.size(); ++i) {
    const char c = signature[i];
    if (c == '<' || c == '[' || c == '{') ++depth;
    if ((c == '>' || c == ']' || c == '}') && depth > 0) --depth;
    if (depth > 0) continue;
    if (c == '(') {
      end = i;
      break;
    }
    if (c == ' ') begin = i + 1;
  }
  // Without template arguments and anonymous namespaces, split at "::".
  std::string plain;
  depth = 0;
  for (char c : signature.substr(begin, end - begin)) {
    if (c == '<' || c == '{') ++depth;
    else if ((c == '>' || c == '}') && depth > 0) --depth;
    else if (depth == 0) plain.push_back(c);
  }
  std::vector<std::string_view> parts;
  for (std::string_view rest = plain; !rest.empty();) {
    const size_t sep = rest.find("::");
    if (sep != 0) parts.push_back(rest.substr(0, sep));
    if (sep == std::string_view::npos) break;
    rest.remove_prefix(sep + 2);
  }
  if (parts.empty()) return std::string(signature);
  if (parts.size() == 1) return std::string(parts.back());
  return fmt::format("{}::{}", parts[parts.size() - 2], parts.back());
}

void LineFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
  bool first = true;
  auto sep = [&] {
    if (!first) dest.push_back('\t');
    first = false;
  };
  const Level level = FromSpdlog(msg.level);
  switch (layout_.time) {
    case LineLayout::Time::kNone:
      break;
    case LineLayout::Time::kEpochSeconds: {
      sep();
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(msg.time.time_since_epoch()).count();
      fmt::format_to(std::back_inserter(dest), "{}.{:09d}", ns / 1000000000, ns % 1000000000);
      break;
    }
    case LineLayout::Time::kIsoLocal:
      sep();
      AppendIsoLocal(dest, msg.time);
      break;
  }
  switch (layout_.level) {
    case LineLayout::LevelText::kLower:
      sep();
      Append(dest, LevelName(level));
      break;
    case LineLayout::LevelText::kUpper:
      sep();
      Append(dest, LevelNameUpper(level));
      break;
    case LineLayout::LevelText::kJournald: {
      std::string_view prefix = JournaldLevelPrefix(level);
      if (!prefix.empty()) {
        sep();
        Append(dest, prefix);
      }
      break;
    }
  }
  if (msg.logger_name.size() > 0) {
    sep();
    Append(dest, std::string_view(msg.logger_name.data(), msg.logger_name.size()));
  }
  if (layout_.caller && msg.source.filename) {
    sep();
    Append(dest, CallerText(msg.source.filename, msg.source.line));
  }
  if (layout_.function && msg.source.funcname && *msg.source.funcname) {
    sep();
    Append(dest, ShortFunctionName(msg.source.funcname));
  }
  sep();
  Append(dest, std::string_view(msg.payload.data(), msg.payload.size()));
  dest.push_back('\n');
}

FdSink::FdSink(int fd, LineLayout layout, LevelFilter accept) : fd_(fd), accept_(std::move(accept)) {
  set_formatter_(std::make_unique<LineFormatter>(layout));
}

void FdSink::sink_it_(const spdlog::details::log_msg& msg) {
  if (accept_ && !accept_(FromSpdlog(msg.level))) return;
  spdlog::memory_buf_t buf;
  formatter_->format(msg, buf);
  WriteAll(fd_, buf.data(), buf.size());
}

WriterSink::WriterSink(WriteFn write, LineLayout layout, LevelFilter accept)
    : write_(std::move(write)), accept_(std::move(accept)) {
  set_formatter_(std::make_unique<LineFormatter>(layout));
}

void WriterSink::sink_it_(const spdlog::details::log_msg& msg) {
  if (accept_ && !accept_(FromSpdlog(msg.level))) return;
  spdlog::memory_buf_t buf;
  formatter_->format(msg, buf);
  write_(std::string_view(buf.data(), buf.size()));
}

std::shared_ptr<spdlog::logger> NewInitialLogger() {
  std::vector<spdlog::sink_ptr> sinks{
      std::make_shared<FdSink>(STDOUT_FILENO, kInitialLayout, IsInfoLevel),
      std::make_shared<FdSink>(STDERR_FILENO, kInitialLayout, IsErrorLevel)};
  auto logger = std::make_shared<spdlog::logger>("travik", sinks.begin(), sinks.end());
  logger->set_level(spdlog::level::trace);
  return logger;
}

}  // namespace travik::log
