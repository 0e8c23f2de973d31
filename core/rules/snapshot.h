// snapshot.h — an engine-wide object that reloads replace whole. A reader takes the current
// version once (for one batch, say) and keeps it as long as it needs; a reload builds the next
// version off to the side and publishes it in one step. Readers never wait for a reload and
// never see half of one; a version goes when its last reader lets it go.
#pragma once

#include <atomic>
#include <memory>
#include <utility>

namespace zoral::rules {

template <class T>
class Snapshot {
 public:
  Snapshot() : current_(std::make_shared<const T>()) {}
  explicit Snapshot(T first) : current_(std::make_shared<const T>(std::move(first))) {}
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;

  std::shared_ptr<const T> load() const { return current_.load(std::memory_order_acquire); }
  void publish(T next) { publish(std::make_shared<const T>(std::move(next))); }
  void publish(std::shared_ptr<const T> next) { current_.store(std::move(next), std::memory_order_release); }

 private:
  std::atomic<std::shared_ptr<const T>> current_;
};

// Shared by the engine and every host context, so a publish is seen by all of them.
template <class T>
using SnapshotHandle = std::shared_ptr<Snapshot<T>>;

template <class T>
SnapshotHandle<T> make_snapshot_handle(T value = T{}) {
  return std::make_shared<Snapshot<T>>(std::move(value));
}

}  // namespace zoral::rules
