// input_queue.h — the engine's one buffer between the endpoints that receive batches and the
// worker. Producers never wait: a batch that would take the counted total (batches, events or
// bytes) over the limit is refused at once with "queue limit exceeded".
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "core/error/result.h"
#include "server/engine/batch.h"
#include "server/engine/host_key.h"
#include "server/settings.h"

namespace zoral::server {

struct QueuedBatch {
  HostKey key;
  Batch batch;
  uint64_t events = 0;  // what the batch added to the counters when admitted
  uint64_t bytes = 0;
};

inline constexpr std::string_view kQueueLimitExceeded = "queue limit exceeded";

// The queue's refusal; shown as "queue limit exceeded", debug form LimitExceeded.
struct QueueError {
  std::string to_string() const { return std::string(kQueueLimitExceeded); }
  std::string debug() const { return "LimitExceeded"; }
};

class [[nodiscard]] SendResult {
 public:
  SendResult() = default;
  explicit SendResult(QueueError e) : error_(e) {}
  explicit operator bool() const { return !error_; }
  const QueueError& error() const { return *error_; }

 private:
  std::optional<QueueError> error_;
};

class InputQueue {
 public:
  // A present amortization is clamped into 0.0 … 1.0.
  InputQueue(uint64_t limit, QueueSizeKind kind, std::optional<float> amortization);

  // Refuses with the queue error; never waits for the consumer.
  SendResult try_send(HostKey key, Batch batch);
  // The next batch, or none when none arrived within `timeout`, or at once when `give_up` (read
  // under the queue's lock) is true, at the start or after a `wake_receivers`.
  std::optional<QueuedBatch> recv_timeout(std::chrono::nanoseconds timeout,
                                          const std::function<bool()>& give_up = {});
  // Has every waiting receiver look at its `give_up` again: a receiver told to stop or pause
  // does so at once rather than at the end of its wait.
  void wake_receivers();

  uint64_t queued_batches() const { return queued_batches_.load(); }
  uint64_t queued_events() const { return queued_events_.load(); }
  uint64_t queued_bytes() const { return queued_bytes_.load(); }
  uint64_t taken_batches() const { return taken_batches_.load(); }
  uint64_t refused_batches() const { return refused_batches_.load(); }
  uint64_t incoming_events_per_second() const { return incoming_.rate.load(); }
  uint64_t outgoing_events_per_second() const { return outgoing_.rate.load(); }
  bool over_limit() const { return over_limit_.load(); }
  uint64_t limit() const { return limit_; }
  QueueSizeKind kind() const { return kind_; }
  std::optional<float> amortization() const { return amortization_; }

 private:
  struct RateSide {
    std::mutex mu;
    std::chrono::steady_clock::time_point clock = std::chrono::steady_clock::now();
    std::atomic<uint64_t> events{0};
    std::atomic<uint64_t> rate{0};
    void sample(uint64_t batch_events);
  };
  uint64_t effective_limit() const;

  std::optional<float> amortization_;
  uint64_t limit_;
  QueueSizeKind kind_;

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<QueuedBatch> items_;

  std::atomic<uint64_t> queued_batches_{0};
  std::atomic<uint64_t> queued_events_{0};
  std::atomic<uint64_t> queued_bytes_{0};
  std::atomic<bool> over_limit_{false};
  std::atomic<uint64_t> taken_batches_{0};
  std::atomic<uint64_t> refused_batches_{0};
  RateSide incoming_;
  RateSide outgoing_;
};

}  // namespace zoral::server
