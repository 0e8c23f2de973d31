// rate_counter.h — counts increments over a sliding window split into slots.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace travik {

class RateCounter {
 public:
  using Clock = std::chrono::steady_clock;
  RateCounter(Clock::duration window, int slots);
  void Incr(int64_t n = 1) { IncrAt(Clock::now(), n); }
  // Increments within the last window, resolved to one slot.
  int64_t Rate() const { return RateAt(Clock::now()); }

  void IncrAt(Clock::time_point now, int64_t n);
  int64_t RateAt(Clock::time_point now) const;

 private:
  int64_t SlotNumber(Clock::time_point now) const;
  mutable std::mutex mu_;
  Clock::duration slot_;
  struct Slot {
    int64_t number = -1;
    int64_t count = 0;
  };
  std::vector<Slot> slots_;
};

}  // namespace travik
