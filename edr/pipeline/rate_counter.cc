#include "edr/pipeline/rate_counter.h"

namespace travik {

RateCounter::RateCounter(Clock::duration window, int slots) : slot_(window / slots), slots_(static_cast<size_t>(slots)) {}

int64_t RateCounter::SlotNumber(Clock::time_point now) const { return now.time_since_epoch() / slot_; }

void RateCounter::IncrAt(Clock::time_point now, int64_t n) {
  const int64_t number = SlotNumber(now);
  std::lock_guard lk(mu_);
  Slot& s = slots_[static_cast<size_t>(number % static_cast<int64_t>(slots_.size()))];
  if (s.number != number) {
    s.number = number;
    s.count = 0;
  }
  s.count += n;
}

int64_t RateCounter::RateAt(Clock::time_point now) const {
  const int64_t number = SlotNumber(now);
  const int64_t oldest = number - static_cast<int64_t>(slots_.size()) + 1;
  std::lock_guard lk(mu_);
  int64_t total = 0;
  for (const Slot& s : slots_) {
    if (s.number >= oldest && s.number <= number) total += s.count;
  }
  return total;
}

}  // namespace travik
