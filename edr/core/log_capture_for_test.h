// log_capture_for_test.h — installs a logger that keeps every record, so
// tests can check what was logged and under which name and level.
#pragma once

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "edr/core/log.h"

namespace travik::log {

struct CapturedRecord {
  Level level;
  std::string logger;
  std::string message;
};

class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<CapturedRecord> Records() {
    std::lock_guard lk(mutex_);
    return records_;
  }
  bool Contains(const std::string& text) {
    for (const auto& r : Records()) {
      if (r.message.find(text) != std::string::npos) return true;
    }
    return false;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    records_.push_back({FromSpdlog(msg.level), std::string(msg.logger_name.data(), msg.logger_name.size()),
                        std::string(msg.payload.data(), msg.payload.size())});
  }
  void flush_() override {}

 private:
  std::vector<CapturedRecord> records_;
};

// Installs a capturing logger for the scope; restores the previous one after.
class ScopedLogCapture {
 public:
  explicit ScopedLogCapture(bool wrapped = true) : previous_(GlobalLogger()), sink_(std::make_shared<CaptureSink>()) {
    auto logger = std::make_shared<spdlog::logger>("capture", sink_);
    logger->set_level(spdlog::level::trace);
    SetGlobalLogger(logger, wrapped);
  }
  ~ScopedLogCapture() { SetGlobalLogger(previous_, true); }
  CaptureSink& sink() { return *sink_; }

 private:
  std::shared_ptr<spdlog::logger> previous_;
  std::shared_ptr<CaptureSink> sink_;
};

}  // namespace travik::log
