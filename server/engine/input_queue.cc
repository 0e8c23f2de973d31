#include "server/engine/input_queue.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zoral::server {

InputQueue::InputQueue(uint64_t limit, QueueSizeKind kind, std::optional<float> amortization)
    : limit_(limit), kind_(kind) {
  // NaN compares false both ways; it acts as no lowering.
  if (amortization) amortization_ = std::isnan(*amortization) ? 0.0f : std::clamp(*amortization, 0.0f, 1.0f);
}

void InputQueue::RateSide::sample(uint64_t batch_events) {
  std::lock_guard lock(mu);
  events.fetch_add(batch_events);
  auto now = std::chrono::steady_clock::now();
  auto elapsed = now - clock;
  if (elapsed < std::chrono::seconds(1)) return;
  clock = now;
  double secs = std::chrono::duration<double>(elapsed).count();
  double r = static_cast<double>(events.exchange(0)) / secs;
  if (!(r > 0)) rate.store(0);
  else if (r >= 18446744073709551615.0) rate.store(std::numeric_limits<uint64_t>::max());
  else rate.store(static_cast<uint64_t>(r));
}

uint64_t InputQueue::effective_limit() const {
  if (!amortization_ || !over_limit_.load()) return limit_;
  float lowered = (1.0f - *amortization_) * static_cast<float>(limit_);
  if (!(lowered > 0)) return 0;
  if (lowered >= 18446744073709551615.0f) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(lowered);
}

SendResult InputQueue::try_send(HostKey key, Batch batch) {
  // Before admission, so refused batches count in the incoming rate.
  auto [events, bytes] = batch.calculate_size();
  incoming_.sample(events);

  std::atomic<uint64_t>* counted = &queued_batches_;
  uint64_t amount = 1;
  if (kind_ == QueueSizeKind::Events) counted = &queued_events_, amount = events;
  if (kind_ == QueueSizeKind::Bytes) counted = &queued_bytes_, amount = bytes;

  uint64_t limit = effective_limit();
  uint64_t c = counted->load();
  for (;;) {
    // A lowered limit of 0 (amortization 1.0) would refuse forever; an empty queue ends it.
    if (limit == 0 && c == 0) limit = limit_;
    // Written so that a sum past 2^64 refuses rather than wraps.
    if (amount > limit || c > limit - amount) {
      over_limit_.store(true);
      refused_batches_.fetch_add(1);
      return SendResult(QueueError{});
    }
    if (counted->compare_exchange_weak(c, c + amount)) break;
  }
  if (counted != &queued_batches_) queued_batches_.fetch_add(1);
  if (counted != &queued_events_) queued_events_.fetch_add(events);
  if (counted != &queued_bytes_) queued_bytes_.fetch_add(bytes);
  over_limit_.store(false);
  {
    std::lock_guard lock(mu_);
    items_.push_back(QueuedBatch{std::move(key), std::move(batch), events, bytes});
  }
  cv_.notify_one();
  return {};
}

std::optional<QueuedBatch> InputQueue::recv_timeout(std::chrono::nanoseconds timeout,
                                                    const std::function<bool()>& give_up) {
  std::unique_lock lock(mu_);
  auto stop = [&] { return give_up && give_up(); };
  auto ready = [&] { return !items_.empty() || stop(); };
  auto now = std::chrono::steady_clock::now();
  if (timeout > std::chrono::steady_clock::time_point::max() - now) {
    cv_.wait(lock, ready);
  } else if (!cv_.wait_until(lock, now + timeout, ready)) {
    return std::nullopt;
  }
  if (stop()) return std::nullopt;
  QueuedBatch item = std::move(items_.front());
  items_.pop_front();
  lock.unlock();
  queued_batches_.fetch_sub(1);
  queued_events_.fetch_sub(item.events);
  queued_bytes_.fetch_sub(item.bytes);
  taken_batches_.fetch_add(1);
  outgoing_.sample(item.batch.count_events());
  return item;
}

void InputQueue::wake_receivers() {
  // Under the lock, so that a receiver between its look at `give_up` and its wait cannot miss it.
  { std::lock_guard lock(mu_); }
  cv_.notify_all();
}

}  // namespace zoral::server
