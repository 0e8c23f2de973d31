// message_bus.h — the signals a worker gets on each run: a one-slot terminate queue and a
// wake-up rendezvous.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace travik {

class Task;

class MessageBus {
 public:
  // Queues a terminate message; false when one was already pending (dropped).
  bool OfferTerminate();
  bool TakeTerminate();
  // Waits up to `timeout` for a terminate message and takes it.
  bool WaitTerminate(std::chrono::nanoseconds timeout);
  // Requested with the first terminate message; lets a worker cut waits short.
  std::stop_token StopToken() const { return stop_.get_token(); }

  // Waits until a receiver takes the wake-up; returns false at once when the
  // bus is closed (its task has ended) or when `timeout` passes first.
  bool SendWakeUp(std::optional<std::chrono::nanoseconds> timeout = std::nullopt);
  // Receiver side: takes a waiting wake-up, if any.
  bool TakeWakeUp();

  // Closes both signals: nobody listens any more.
  void Close();
  bool Closed() const;

 private:
  friend class Task;
  bool TakeWakeUpLocked();

  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool terminate_pending_ = false;
  bool closed_ = false;
  std::deque<std::shared_ptr<bool>> wake_senders_;
  std::stop_source stop_;
};

}  // namespace travik
