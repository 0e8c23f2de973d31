// result_channel.h — a bounded first-in first-out channel of results from the worker to the
// endpoints. Senders ask whether it is full and drop rather than wait; takers never wait
// either: one taker at a time holds the receiving end, a second one gets Busy.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

namespace zoral::server {

enum class TakeError : uint8_t { Empty, Disconnected, Busy };

// Copies share the one channel.
template <class T>
class ResultChannel {
 public:
  explicit ResultChannel(size_t capacity) : s_(std::make_shared<Shared>()) { s_->capacity = capacity; }

  std::variant<T, TakeError> take() const {
    std::shared_ptr<Shared> s = s_;  // outlives the call even if this channel is replaced
    std::unique_lock receiver(s->receiver, std::try_to_lock);
    if (!receiver.owns_lock()) return TakeError::Busy;
    std::lock_guard lock(s->mu);
    if (s->items.empty()) return TakeError::Empty;
    T item = std::move(s->items.front());
    s->items.pop_front();
    return item;
  }

  // Everything that can be taken now, one take at a time, so senders are never held up.
  std::vector<T> drain() const {
    std::vector<T> out;
    out.reserve(len());
    for (;;) {
      auto taken = take();
      if (auto* item = std::get_if<T>(&taken)) out.push_back(std::move(*item));
      else break;
    }
    return out;
  }

  bool is_full() const {
    std::lock_guard lock(s_->mu);
    return s_->items.size() >= s_->capacity;
  }
  // False (item dropped) when the channel filled up meanwhile.
  bool try_send(T item) const {
    std::lock_guard lock(s_->mu);
    if (s_->items.size() >= s_->capacity) return false;
    s_->items.push_back(std::move(item));
    return true;
  }
  size_t len() const {
    std::lock_guard lock(s_->mu);
    return s_->items.size();
  }
  std::atomic<uint64_t>& counter() const { return s_->counter; }

 private:
  struct Shared {
    std::mutex mu;        // the queue itself, held only for a push or a pop
    std::mutex receiver;  // only ever tried
    std::deque<T> items;
    size_t capacity = 0;
    std::atomic<uint64_t> counter{0};
  };
  std::shared_ptr<Shared> s_;
};

}  // namespace zoral::server
