// dispatcher.h — the process-wide destination of log events: the outputs (layers) with their
// thresholds, installed once, and the writers behind them.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "core/logging/event.h"
#include "core/logging/non_blocking.h"

namespace zoral::logging {

// One output: formats an event that passes its threshold and hands the result to its writer.
class Layer {
 public:
  enum class Format { Text, Json, Journal };
  Layer(Format format, std::optional<Level> threshold, std::shared_ptr<NonBlockingWriter> writer)
      : format_(format), threshold_(threshold), writer_(std::move(writer)) {}
  void on_event(const Event& event, std::chrono::system_clock::time_point now) const;
  std::optional<Level> threshold() const { return threshold_; }

 private:
  Format format_;
  std::optional<Level> threshold_;
  std::shared_ptr<NonBlockingWriter> writer_;
};

struct Dispatcher {
  std::vector<Layer> layers;
  std::optional<Level> max;  // the most verbose threshold in use; none: everything is off
};

// Installs the process-wide dispatcher; false when one is installed already.
bool install_dispatcher(std::unique_ptr<Dispatcher> dispatcher);
const Dispatcher* current_dispatcher();
// Sends the event to every output whose threshold it passes, inside the thread's current spans.
void dispatch(Event& event);

// Waits (bounded) until the writers of every output have written what they hold; for exits.
void flush_all(std::chrono::milliseconds timeout);
void register_writer(const std::shared_ptr<NonBlockingWriter>& writer);

}  // namespace zoral::logging
