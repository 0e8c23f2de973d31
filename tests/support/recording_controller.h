// recording_controller.h — an events controller for tests: keeps a copy of
// every event it is given, and lets a test wait (bounded) for what it expects.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "edr/pipeline/controller.h"

namespace test_support {

class RecordingController final : public travik::EventController {
 public:
  using Event = travik::EndpointEvent;

  void AcceptEvent(std::unique_ptr<Event> event) override;
  travik::ControllerState State() const override { return 1; }

  std::vector<Event> Events() const;
  // Waits until `pred` holds over the events so far; false when `limit` passed first.
  template <typename Pred>
  bool WaitFor(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return pred(static_cast<const std::vector<Event>&>(events_)); });
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Event> events_;
};

}  // namespace test_support
