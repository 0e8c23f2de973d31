#include "ctl/common/output.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cstdio>
#include <ctime>
#include <iostream>

namespace travik::ctl {

void InstallOutput() {
  auto sink = std::make_shared<spdlog::sinks::stdout_sink_st>();
  sink->set_pattern("%v");
  auto logger = std::make_shared<spdlog::logger>("travikctl", std::move(sink));
  logger->set_level(spdlog::level::info);
  log::SetGlobalLogger(std::move(logger), false);
}

void PrintParserError(std::string_view text) {
  std::fflush(stdout);
  std::cerr << "Error: " << text << "\n" << std::flush;
}

void AssertOptions(std::string_view value, std::initializer_list<std::string_view> allowed) {
  for (std::string_view a : allowed) {
    if (a == value) return;
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof(stamp), "%Y/%m/%d %H:%M:%S", &local);
  std::fflush(stdout);
  std::cerr << stamp << " Invalid argument: " << value << "\n" << std::flush;
  std::_Exit(1);
}

}  // namespace travik::ctl
