// server_state.h — what the serving front keeps for the rest of the engine to read: the
// settings, the log outputs (kept alive with it), the persistent-state file, the number of
// live text-socket listeners and whether the previous run ended without a graceful stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/logging/tracing_config.h"
#include "server/settings.h"

namespace zoral::server {

class ServerState {
 public:
  explicit ServerState(std::shared_ptr<const Settings> settings) : settings_(std::move(settings)) {}

  const Settings& settings() const { return *settings_; }
  std::shared_ptr<const Settings> settings_ptr() const { return settings_; }

  // Replaces (and so releases) any outputs held before.
  void set_log_outputs(std::vector<logging::OutputHandle> outputs) {
    std::lock_guard lock(mu_);
    log_outputs_ = std::move(outputs);
  }
  void set_persistent_state_file(std::optional<std::string> file) {
    std::lock_guard lock(mu_);
    persistent_state_file_ = std::move(file);
  }
  std::optional<std::string> persistent_state_file() const {
    std::lock_guard lock(mu_);
    return persistent_state_file_;
  }

  std::atomic<int64_t> listeners{0};
  std::atomic<bool> previous_run_killed{false};
  std::string executable_hash;  // taken once at start, reported by the info command

 private:
  std::shared_ptr<const Settings> settings_;
  mutable std::mutex mu_;
  std::vector<logging::OutputHandle> log_outputs_;
  std::optional<std::string> persistent_state_file_;
};

}  // namespace zoral::server
