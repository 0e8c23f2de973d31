#include "core/logging/tracing_config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <filesystem>

#include "core/logging/bridge.h"
#include "core/logging/dispatcher.h"
#include "core/logging/log.h"
#include "core/logging/sinks.h"

namespace zoral::logging::tracing_config {
namespace {

Error failure(std::string_view what, const Error& cause) {
  std::string detail = cause.kind().payload<IoError>() ? cause.kind().payload<IoError>()->debug() : cause.to_string();
  return Error::wrapping(ErrorKind::msg(std::string(what) + ": " + detail), cause);
}

std::optional<Level> most_verbose(std::initializer_list<std::optional<Level>> levels) {
  std::optional<Level> out;
  for (auto l : levels) {
    if (l && (!out || static_cast<uint8_t>(*l) > static_cast<uint8_t>(*out))) out = l;
  }
  return out;
}

// The log directory and its missing parents, none of them open to others; the directory
// itself, when it is ours, loses what an older run gave others.
Result<void> make_log_dir(const std::string& dir) {
  for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
    const std::string prefix = dir.substr(0, slash);
    if (::mkdir(prefix.c_str(), kLogDirMode) != 0 && errno != EEXIST) return Error::last_os_error();
    if (slash == std::string::npos) break;
  }
  struct stat st{};
  if (::stat(dir.c_str(), &st) != 0) return Error::last_os_error();
  if (!S_ISDIR(st.st_mode)) return Error::io(IoError{ENOTDIR, {}});
  if (st.st_uid == ::geteuid() && (st.st_mode & 07777 & ~kLogDirMode) != 0) {
    (void)::chmod(dir.c_str(), st.st_mode & kLogDirMode);
  }
  return {};
}

}  // namespace

Result<std::vector<OutputHandle>> init_with_stdout(uint8_t verbosity, const LoggingSettings& settings, int stdout_fd) {
  std::vector<OutputHandle> handles;
  auto dispatcher = std::make_unique<Dispatcher>();

  auto out_writer = std::make_shared<NonBlockingWriter>(std::make_unique<FdSink>(stdout_fd));
  register_writer(out_writer);
  handles.emplace_back(out_writer);
  std::optional<Level> journal_threshold = threshold_for(verbosity);
  Layer journal(Layer::Format::Journal, journal_threshold, out_writer);

  bool rotation_flag = settings.log_rotation_enable.value_or(false);
  bool rotation = rotation_flag && settings.rotation_max_size_bytes && settings.rotation_max_files_count;

  std::optional<Level> text_threshold, json_threshold;
  if (!settings.log_path.empty()) {
    if (auto made = make_log_dir(settings.log_path); !made) return failure("Unable to create log dir.", made.error());

    std::vector<std::shared_ptr<NonBlockingWriter>> writers;
    for (std::string_view ext : {".log", ".json"}) {
      std::string path = settings.log_path + "/zoral" + std::string(ext);
      std::unique_ptr<Sink> file;
      if (rotation) {
        auto opened = RollingFileSink::open(path, *settings.rotation_max_size_bytes, *settings.rotation_max_files_count);
        if (!opened) return failure("Failed to construct rolling logfile appender: " + std::string(ext), opened.error());
        file = std::move(opened).value();
      } else {
        auto opened = AppendFileSink::open(path);
        if (!opened) return failure("initializing rolling file appender failed", opened.error());
        file = std::move(opened).value();
      }
      auto writer = std::make_shared<NonBlockingWriter>(std::make_unique<BufferedSink>(std::move(file)));
      register_writer(writer);
      handles.emplace_back(writer);
      writers.push_back(writer);
    }
    text_threshold = threshold_for(std::min<unsigned>(settings.log_verbose, 5));
    json_threshold = threshold_for(std::min<unsigned>(settings.json_verbose, 5));
    dispatcher->layers.emplace_back(Layer::Format::Text, text_threshold, writers[0]);
    dispatcher->layers.emplace_back(Layer::Format::Json, json_threshold, writers[1]);
  }
  dispatcher->layers.push_back(std::move(journal));
  dispatcher->max = most_verbose({text_threshold, json_threshold, journal_threshold});
  std::optional<Level> max = dispatcher->max;

  if (!install_dispatcher(std::move(dispatcher))) return Error::msg("failed to set global default subscriber");
  install_record_bridge(max);

  std::string notice = rotation        ? "Log rotation is ENABLED"
                       : rotation_flag ? "Log rotation is DISABLED: rotation_max_size_bytes and "
                                         "rotation_max_files_count must be set"
                                       : "Log rotation is DISABLED: log_rotation_enable = false";
  bridged_record(Level::Info, "logging::tracing_config", notice);
  return handles;
}

Result<std::vector<OutputHandle>> init(uint8_t verbosity, const LoggingSettings& settings) {
  return init_with_stdout(verbosity, settings, STDOUT_FILENO);
}

}  // namespace zoral::logging::tracing_config
