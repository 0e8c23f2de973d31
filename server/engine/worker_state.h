// worker_state.h — the one byte through which the supervisor and its worker tell each other
// their state; the supervisor's own state uses the same values.
#pragma once

#include <cstdint>
#include <string_view>

namespace zoral::server {

enum class WorkerState : uint8_t {
  Created = 0,
  Starting = 1,
  Started = 2,
  Running = 3,
  Resuming = 4,
  Pausing = 5,
  Paused = 6,
  Stopping = 7,
  Stopped = 8,
  Panicked = 9,
  BackupQueue = 10,
};

inline std::string_view worker_state_name(WorkerState s) {
  static constexpr std::string_view kNames[] = {"Created", "Starting", "Started", "Running",
                                                "Resuming", "Pausing", "Paused", "Stopping",
                                                "Stopped", "Panicked", "BackupQueue"};
  auto i = static_cast<uint8_t>(s);
  return i < 11 ? kNames[i] : "Unknown";
}

// A worker in one of these states touches no shared rule state.
inline bool worker_idle(WorkerState s) {
  return s == WorkerState::Paused || s == WorkerState::Stopped || s == WorkerState::Panicked ||
         s == WorkerState::BackupQueue;
}

}  // namespace zoral::server
