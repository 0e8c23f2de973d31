// state_watcher.h — the periodic worker that keeps the mount table fresh.
#pragma once

#include <memory>
#include <string>

#include "edr/core/debuggable.h"
#include "edr/core/work_pool.h"

namespace travik {
class SystemState;

class StateWatcher : public Worker, public Debuggable {
 public:
  // The two switches are kept for the agent's status; the work ignores them.
  StateWatcher(std::shared_ptr<SystemState> state, bool disable_conn_watch, bool disable_files_watch)
      : state_(std::move(state)), disable_conn_watch_(disable_conn_watch), disable_files_watch_(disable_files_watch) {}
  // Refreshes the mount table (the volume cache stays); its error is the result.
  OptionalWorkResult DoWork(MessageBus& bus) override;
  std::string Name() const override { return "System State Tracker"; }
  void OnTerminate() override {}

 private:
  std::shared_ptr<SystemState> state_;
  bool disable_conn_watch_;
  bool disable_files_watch_;
};

}  // namespace travik
