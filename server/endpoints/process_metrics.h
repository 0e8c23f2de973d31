// process_metrics.h — the engine process's own figures for the info and heartbeat replies: CPU
// use since the previous sample, resident memory, run time and the process CPU clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

namespace zoral::server {

class ProcessMetrics {
 public:
  ProcessMetrics();
  ProcessMetrics(const ProcessMetrics&) = delete;
  ProcessMetrics& operator=(const ProcessMetrics&) = delete;

  struct Sample {
    float cpu_percent = 0;  // of one processor, since the previous sample
    uint64_t resident_kib = 0;
  };
  Sample sample() {
    std::lock_guard lock(mu_);
    return take();
  }
  // Takes a sample and runs `then` with it before the next sample can be taken, so callers that
  // read further figures along with it take their snapshots one after the other.
  template <class F>
  auto sample(F&& then) {
    std::lock_guard lock(mu_);
    return std::forward<F>(then)(take());
  }

  // Seconds since the process started.
  static uint64_t uptime_seconds();
  // The process CPU clock in nanoseconds; none when it cannot be read.
  static std::optional<uint64_t> cpu_nanos();

 private:
  Sample take();

  std::mutex mu_;
  uint64_t last_cpu_ticks_ = 0;
  std::chrono::steady_clock::time_point last_cpu_read_;
};

}  // namespace zoral::server
