// work_texts.h — the text forms of a worker's state and of schedule periods.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace travik {

enum class WorkerState : int32_t { kInactive = 0, kActive = 1, kTerminated = 2 };
std::string WorkerStateText(int32_t state);

using ScheduleDuration = std::chrono::nanoseconds;
// No period: the task runs only when woken.
inline constexpr ScheduleDuration kNoPeriod = ScheduleDuration::max();
// "Manual" for kNoPeriod, otherwise the compact form ("1h2m3s", "1.5s", "100ms").
std::string ScheduleDurationText(ScheduleDuration d);
std::string DurationText(std::chrono::nanoseconds d);

}  // namespace travik
