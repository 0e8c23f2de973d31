#include "edr/core/ordering_pool.h"

#include <algorithm>

#include "edr/core/log.h"
#include "edr/core/work_pool.h"

namespace travik {

// ---- SlidingWindowCounter ----

SlidingWindowCounter::SlidingWindowCounter(std::chrono::nanoseconds window)
    : slot_ns_(std::max<int64_t>(1, window.count() / kSlots)) {}

int64_t SlidingWindowCounter::SlotIndex(std::chrono::steady_clock::time_point now) const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count() / slot_ns_;
}

namespace {
constexpr uint64_t kCountBits = 24;
constexpr uint64_t kCountMask = (uint64_t{1} << kCountBits) - 1;
}  // namespace

void SlidingWindowCounter::Add(std::chrono::steady_clock::time_point now) {
  const uint64_t index = static_cast<uint64_t>(SlotIndex(now));
  const uint64_t tag = index << kCountBits;
  auto& slot = slots_[index % slots_.size()];
  uint64_t old = slot.load(std::memory_order_relaxed);
  for (;;) {
    uint64_t next = (old & ~kCountMask) == tag ? std::min(old + 1, tag | kCountMask) : tag | 1;
    if (slot.compare_exchange_weak(old, next, std::memory_order_relaxed)) return;
  }
}

uint64_t SlidingWindowCounter::Count(std::chrono::steady_clock::time_point now) const {
  const uint64_t index = static_cast<uint64_t>(SlotIndex(now));
  uint64_t total = 0;
  for (const auto& slot : slots_) {
    const uint64_t v = slot.load(std::memory_order_relaxed);
    const uint64_t slot_index = v >> kCountBits;
    // Mask the index the same way it was packed.
    const uint64_t current = (index << kCountBits) >> kCountBits;
    if (slot_index <= current && current - slot_index <= static_cast<uint64_t>(kSlots)) total += v & kCountMask;
  }
  return total;
}

// ---- Pool::Queue ----

namespace {
struct EntryGreater {
  template <typename E>
  bool operator()(const E& a, const E& b) const {
    return a.key > b.key;
  }
};
}  // namespace

void Pool::Queue::Push(uint64_t key, std::unique_ptr<PoolElement> element) {
  std::lock_guard lk(mu);
  heap.push_back(Entry{key, std::move(element)});
  std::push_heap(heap.begin(), heap.end(), EntryGreater{});
}

std::unique_ptr<PoolElement> Pool::Queue::PopMin() {
  std::lock_guard lk(mu);
  if (heap.empty()) return nullptr;
  std::pop_heap(heap.begin(), heap.end(), EntryGreater{});
  auto element = std::move(heap.back().element);
  heap.pop_back();
  return element;
}

size_t Pool::Queue::Size() const {
  std::lock_guard lk(mu);
  return heap.size();
}

// ---- Pool ----

Pool::Pool(uint64_t max_size, std::chrono::nanoseconds flush_period, std::stop_token context)
    : prq_(std::make_shared<Queue>()),
      max_size_(max_size),
      rc_(flush_period),
      flush_period_(flush_period),
      parent_link_(context, std::function<void()>([this] { context_.request_stop(); })),
      flusher_([this](std::stop_token own) {
        // Ends with the pool's own stop or the creator's context.
        std::stop_callback link(own, [this] { context_.request_stop(); });
        FlushLoop(context_.get_token());
      }) {}

Pool::~Pool() {
  context_.request_stop();
  {
    std::lock_guard lk(flush_mu_);
    flush_cv_.notify_all();
  }
}

void Pool::Push(std::unique_ptr<PoolElement> element) {
  std::shared_ptr<Queue> queue = prq_.load();
  const uint64_t key = element->GetPriority();
  queue->Push(key, std::move(element));
  rc_.Add();
  if (prq_.load() != queue) {
    // A flush replaced the queue meanwhile; whatever landed in the old one
    // after its drain is released here rather than lost.
    while (auto late = queue->PopMin()) late->OnDisplaced(true);
    return;
  }
  if (queue->Size() >= max_size_) {
    if (auto earliest = queue->PopMin()) earliest->OnDisplaced(false);
  }
}

size_t Pool::Size() const { return prq_.load()->Size(); }

void Pool::FlushTick(std::chrono::steady_clock::time_point now) {
  const uint64_t rate = rc_.Count(now);
  // A reading of 0 still flushes: otherwise the last elements before a quiet
  // period (or a tick that came late) would wait for the next push, possibly
  // forever, and be lost when the agent stops.
  if (rate == 0 && prq_.load()->Size() == 0) return;
  const uint64_t cap = max_size_ / 4;
  if (rate < cap) {
    std::shared_ptr<Queue> drained = prq_.exchange(std::make_shared<Queue>());
    if (DebugEnabled()) {
      log::Debug("Flushing queue, rate: {} per {} < max cap {} ({}/{})", rate, DurationText(flush_period_), cap,
                 max_size_, 4);
    }
    while (auto element = drained->PopMin()) element->OnDisplaced(true);
  } else if (DebugEnabled()) {
    log::Debug("Skip flushing, rate: {} per {} > max cap {} ({}/{})", rate, DurationText(flush_period_), cap,
               max_size_, 4);
  }
}

void Pool::FlushLoop(std::stop_token stop) {
  auto next = std::chrono::steady_clock::now() + flush_period_;
  while (!stop.stop_requested()) {
    {
      std::unique_lock lk(flush_mu_);
      if (flush_cv_.wait_until(lk, stop, next, [] { return false; }); stop.stop_requested()) return;
    }
    next += flush_period_;
    const auto now = std::chrono::steady_clock::now();
    if (next <= now) next = now + flush_period_;  // a late tick does not queue up more
    FlushTick();
  }
}

std::unique_ptr<Pool> NewPoolOfWithContext(uint64_t max_size, std::chrono::nanoseconds flush_period,
                                           std::stop_token context) {
  return std::make_unique<Pool>(max_size, flush_period, context);
}

}  // namespace travik
