// ordering_pool.h — puts raw events from several sources back into time
// order: elements wait in a min-heap and leave earliest first, one per push
// when the pool is full, or all together in a periodic flush while the
// arrival rate is low.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "edr/core/debuggable.h"

namespace travik {

class PoolElement {
 public:
  virtual ~PoolElement() = default;
  // Elements leave in ascending order of this key (event time in nanoseconds).
  virtual uint64_t GetPriority() const = 0;
  // Called exactly once when the element leaves; `flushed` is true for a
  // periodic flush and false when an overflow pushed it out.
  virtual void OnDisplaced(bool flushed) = 0;
};

// Counts events within the last `window`, resolved to twentieths of it.
class SlidingWindowCounter {
 public:
  explicit SlidingWindowCounter(std::chrono::nanoseconds window);
  void Add(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
  uint64_t Count(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now()) const;

  static constexpr int kSlots = 20;

 private:
  int64_t SlotIndex(std::chrono::steady_clock::time_point now) const;
  int64_t slot_ns_;
  // The twentieth under way plus the twenty before it, so a reading taken one
  // period after a push still counts that push. Each slot packs
  // (slot index << 24) | count, so a stale slot resets itself.
  std::array<std::atomic<uint64_t>, kSlots + 1> slots_{};
};

class Pool : public Debuggable {
 public:
  Pool(uint64_t max_size, std::chrono::nanoseconds flush_period, std::stop_token context);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Adds an element; releases the earliest one when the pool is full.
  void Push(std::unique_ptr<PoolElement> element);
  // One tick of the flush task (also callable directly); `now` is when the
  // tick reads the push counter.
  void FlushTick(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

  uint64_t MaxSize() const { return max_size_; }
  size_t Size() const;

 private:
  struct Queue {
    struct Entry {
      uint64_t key;
      std::unique_ptr<PoolElement> element;
    };
    mutable std::mutex mu;
    std::vector<Entry> heap;
    void Push(uint64_t key, std::unique_ptr<PoolElement> element);
    std::unique_ptr<PoolElement> PopMin();
    size_t Size() const;
  };
  void FlushLoop(std::stop_token stop);

  std::atomic<std::shared_ptr<Queue>> prq_;
  uint64_t max_size_;
  SlidingWindowCounter rc_;
  std::chrono::nanoseconds flush_period_;
  std::stop_source context_;
  std::stop_callback<std::function<void()>> parent_link_;
  std::mutex flush_mu_;
  std::condition_variable_any flush_cv_;
  std::jthread flusher_;
};

// The pool the plugin manager gives the sensors: 1024 elements, flushed every second.
inline constexpr uint64_t kDefaultOrderingPoolSize = 1024;
inline constexpr std::chrono::seconds kDefaultOrderingFlushPeriod{1};

std::unique_ptr<Pool> NewPoolOfWithContext(uint64_t max_size, std::chrono::nanoseconds flush_period,
                                           std::stop_token context);

}  // namespace travik
