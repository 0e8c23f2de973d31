#include "core/logging/bridge.h"

#include <spdlog/sinks/sink.h>
#include <spdlog/spdlog.h>

#include "core/logging/dispatcher.h"
#include "core/logging/log.h"

namespace zoral::logging {
namespace {

std::optional<Level> from_spdlog(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace: return Level::Trace;
    case spdlog::level::debug: return Level::Debug;
    case spdlog::level::info: return Level::Info;
    case spdlog::level::warn: return Level::Warn;
    case spdlog::level::err:
    case spdlog::level::critical: return Level::Error;
    default: return std::nullopt;
  }
}

spdlog::level::level_enum to_spdlog(std::optional<Level> max) {
  if (!max) return spdlog::level::off;
  switch (*max) {
    case Level::Error: return spdlog::level::err;
    case Level::Warn: return spdlog::level::warn;
    case Level::Info: return spdlog::level::info;
    case Level::Debug: return spdlog::level::debug;
    case Level::Trace: return spdlog::level::trace;
  }
  return spdlog::level::off;
}

class BridgeSink : public spdlog::sinks::sink {
 public:
  void log(const spdlog::details::log_msg& msg) override {
    auto level = from_spdlog(msg.level);
    if (!level) return;
    std::string_view name(msg.logger_name.data(), msg.logger_name.size());
    std::string module = !name.empty()                ? std::string(name)
                         : msg.source.filename != nullptr ? log::module_path_of(msg.source.filename)
                                                          : std::string();
    bridged_record(*level, module, std::string_view(msg.payload.data(), msg.payload.size()),
                   msg.source.filename ? msg.source.filename : "", msg.source.line);
  }
  void flush() override {}
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}
};

std::shared_ptr<BridgeSink> shared_sink() {
  static auto sink = std::make_shared<BridgeSink>();
  return sink;
}

spdlog::level::level_enum& bridge_level() {
  static spdlog::level::level_enum level = spdlog::level::off;
  return level;
}

}  // namespace

void install_record_bridge(std::optional<Level> max) {
  bridge_level() = to_spdlog(max);
  auto logger = std::make_shared<spdlog::logger>("", shared_sink());
  logger->set_level(bridge_level());
  spdlog::set_default_logger(logger);
}

std::shared_ptr<spdlog::logger> bridged_logger(std::string name) {
  auto logger = std::make_shared<spdlog::logger>(std::move(name), shared_sink());
  logger->set_level(bridge_level());
  return logger;
}

void bridged_record(Level level, std::string_view target, std::string_view message, std::string_view file, int line) {
  Event e;
  e.level = level;
  e.target = target;
  e.module_path = target;
  e.file = file;
  e.line = static_cast<uint32_t>(line);
  e.fields = {Field{"message", std::string(message), true}, Field{"log.target", std::string(target), true}};
  // Without a module path the JSON `name` falls back to "unknown".
  if (!target.empty()) e.fields.push_back(Field{"log.module_path", std::string(target), true});
  e.fields.push_back(Field{"log.file", std::string(file), true});
  e.fields.push_back(Field{"log.line", std::to_string(line), false});
  dispatch(e);
}

}  // namespace zoral::logging
