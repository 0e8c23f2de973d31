#include "tests/support/recording_controller.h"

namespace test_support {

void RecordingController::AcceptEvent(std::unique_ptr<Event> event) {
  if (!event) return;
  std::lock_guard lock(mu_);
  events_.push_back(std::move(*event));
  cv_.notify_all();
}

std::vector<RecordingController::Event> RecordingController::Events() const {
  std::lock_guard lock(mu_);
  return events_;
}

}  // namespace test_support
