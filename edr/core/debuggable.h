// debuggable.h — the debug switch embedded by components that print extra
// lines when debugging is on.
#pragma once

#include <atomic>

namespace travik {

class Debuggable {
 public:
  void SetDebugMode(bool on) { debug_.store(on, std::memory_order_relaxed); }
  bool DebugEnabled() const { return debug_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> debug_{false};
};

}  // namespace travik
