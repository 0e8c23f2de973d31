#include "edr/core/message_bus.h"

namespace travik {

bool MessageBus::OfferTerminate() {
  std::lock_guard lk(mu_);
  stop_.request_stop();
  if (closed_ || terminate_pending_) return false;
  terminate_pending_ = true;
  cv_.notify_all();
  return true;
}

bool MessageBus::TakeTerminate() {
  std::lock_guard lk(mu_);
  if (!terminate_pending_) return false;
  terminate_pending_ = false;
  return true;
}

bool MessageBus::WaitTerminate(std::chrono::nanoseconds timeout) {
  std::unique_lock lk(mu_);
  if (!cv_.wait_for(lk, timeout, [&] { return terminate_pending_ || closed_; })) return false;
  if (!terminate_pending_) return false;
  terminate_pending_ = false;
  return true;
}

bool MessageBus::SendWakeUp(std::optional<std::chrono::nanoseconds> timeout) {
  std::unique_lock lk(mu_);
  if (closed_) return false;
  auto taken = std::make_shared<bool>(false);
  wake_senders_.push_back(taken);
  cv_.notify_all();
  auto done = [&] { return *taken || closed_; };
  if (timeout) {
    cv_.wait_for(lk, *timeout, done);
  } else {
    cv_.wait(lk, done);
  }
  if (!*taken) {
    // Withdraw: a rendezvous that nobody took did not happen.
    for (auto it = wake_senders_.begin(); it != wake_senders_.end(); ++it) {
      if (*it == taken) {
        wake_senders_.erase(it);
        break;
      }
    }
  }
  return *taken;
}

bool MessageBus::TakeWakeUpLocked() {
  if (wake_senders_.empty()) return false;
  *wake_senders_.front() = true;
  wake_senders_.pop_front();
  cv_.notify_all();
  return true;
}

bool MessageBus::TakeWakeUp() {
  std::lock_guard lk(mu_);
  return TakeWakeUpLocked();
}

void MessageBus::Close() {
  std::lock_guard lk(mu_);
  closed_ = true;
  stop_.request_stop();
  wake_senders_.clear();
  cv_.notify_all();
}

bool MessageBus::Closed() const {
  std::lock_guard lk(mu_);
  return closed_;
}

}  // namespace travik
