#include "edr/core/log_output.h"

#include <fcntl.h>
#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include "edr/core/log_repeats.h"
#include "edr/core/log_sinks.h"

namespace travik {
namespace {

void Print(int fd, const std::string& text) {
  size_t off = 0;
  while (off < text.size()) {
    ssize_t n = ::write(fd, text.data() + off, text.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    off += static_cast<size_t>(n);
  }
}

}  // namespace

bool IsInfoLevelDebugDisabled(log::Level level) { return level == log::Level::kInfo || level == log::Level::kWarn; }

LoggingCore NewLoggingCore(const LogOptions& options, LogStreams streams) {
  using log::Level;
  LoggingCore core;
  const log::LineLayout terminal =
      options.LogFormat == "default" || options.LogFormat == "terminal" ? log::kDefaultLayout : log::kJournaldLayout;
  log::LevelFilter stdout_levels =
      options.LogLevel == "info" ? log::LevelFilter(IsInfoLevelDebugDisabled) : log::LevelFilter(log::IsInfoLevel);
  const bool file_debug = options.LogLevel == "debug" || options.LogLevel == "verbose";
  log::LevelFilter file_levels = [file_debug](Level l) { return file_debug || l >= Level::kInfo; };

  if (!options.LogNoStdout) {
    core.sinks.push_back(std::make_shared<log::FdSink>(streams.out, terminal, stdout_levels));
    core.sinks.push_back(std::make_shared<log::FdSink>(streams.err, terminal, log::LevelFilter(log::IsErrorLevel)));
  } else {
    Print(streams.out, fmt::format("Log redirected to {}\n", options.LogPath));
    int fd = ::open(options.LogPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kLogFileMode);
    if (fd < 0) {
      Print(streams.out, fmt::format("Failed to open stdout log: open {}: {}\n", options.LogPath, std::strerror(errno)));
    } else {
      if (::dup2(fd, streams.out) < 0) {
        Print(streams.out, fmt::format("Failed to duplicate file descriptors: {}", std::strerror(errno)));
      }
      if (::dup2(fd, streams.err) < 0) {
        Print(streams.out, fmt::format("Failed to duplicate file descriptors: {}", std::strerror(errno)));
      }
      ::close(fd);
    }
  }
  if (!options.LogPath.empty() && options.LogNoStdout) {
    Print(streams.out, fmt::format("Logging to stdout disabled by --no-stdout, output to {}\n", options.LogPath));
  }
  if (!options.LogPath.empty()) {
    auto rotator = options.LogNoStdout
                       ? NewRotator(options.LogPath, {WithRotationSize(options.LogMaxSize),
                                                      WithRotationCount(options.LogMaxCount), WithStdStreamsRedirect()})
                       : NewRotator(options.LogPath,
                                    {WithRotationSize(options.LogMaxSize), WithRotationCount(options.LogMaxCount)});
    if (!rotator) {
      Print(streams.err, fmt::format("Rotator creation error: {}", rotator.error().message()));
    } else {
      core.rotator = std::shared_ptr<Rotator>(std::move(*rotator));
      std::shared_ptr<Rotator> writer = core.rotator;
      // A failed write loses that entry; the next one retries the rotation.
      core.sinks.push_back(std::make_shared<log::WriterSink>(
          [writer](std::string_view line) { (void)writer->Write(line); }, log::kFileLayout, file_levels));
    }
  }
  return core;
}

std::shared_ptr<spdlog::logger> NewAgentLogger(const LogOptions& options, LogStreams streams) {
  LoggingCore core = NewLoggingCore(options, streams);
  auto logger = std::make_shared<spdlog::logger>(
      "travik", std::make_shared<log::RepeatFilterSink>(std::move(core.sinks), log::RepeatFilter::Options{}));
  logger->set_level(spdlog::level::trace);
  return logger;
}

}  // namespace travik
