// log_capture.h — for tests: routes every engine log event (all levels) into
// memory so a test can check what was logged. Installed once per process.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "core/logging/dispatcher.h"

namespace zoral::testing {

class LogCapture {
 public:
  static LogCapture& get() {
    static LogCapture* capture = new LogCapture();
    return *capture;
  }
  // Everything logged since the last clear(), one line per event.
  std::string text() {
    writer_->flush(std::chrono::seconds(5));
    std::lock_guard lock(state_->mu);
    return state_->text;
  }
  void clear() {
    writer_->flush(std::chrono::seconds(5));
    std::lock_guard lock(state_->mu);
    state_->text.clear();
  }
  bool contains(std::string_view needle) { return text().find(needle) != std::string::npos; }

 private:
  struct State {
    std::mutex mu;
    std::string text;
  };
  class MemorySink : public logging::Sink {
   public:
    explicit MemorySink(std::shared_ptr<State> s) : s_(std::move(s)) {}
    void write(std::string_view data) override {
      std::lock_guard lock(s_->mu);
      s_->text.append(data);
    }

   private:
    std::shared_ptr<State> s_;
  };
  LogCapture() : state_(std::make_shared<State>()) {
    writer_ = std::make_shared<logging::NonBlockingWriter>(std::make_unique<MemorySink>(state_));
    auto d = std::make_unique<logging::Dispatcher>();
    d->layers.emplace_back(logging::Layer::Format::Text, logging::Level::Trace, writer_);
    d->max = logging::Level::Trace;
    logging::install_dispatcher(std::move(d));
  }
  std::shared_ptr<State> state_;
  std::shared_ptr<logging::NonBlockingWriter> writer_;
};

}  // namespace zoral::testing
