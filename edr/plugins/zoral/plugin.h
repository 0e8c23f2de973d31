// plugin.h — the engine link as a built-in plugin of type "zoral": takes every
// event the controller hands to processors, posts the engine's reports, and
// answers "status" with the engine's Info.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "edr/pipeline/controller.h"
#include "edr/plugin/plugin.h"
#include "edr/plugins/zoral/zoral_worker.h"

namespace travik::zoral {

class zoralPlugin final : public plugin::IEventProvider, public plugin::IEventProcessor, public plugin::ICommandPlugin {
 public:
  explicit zoralPlugin(WorkerOptions options = {}) : options_(options) {}

  bool DebugEnabled() const override { return debug_.load(); }
  void SetDebugMode(bool on) override { debug_.store(on); }
  Result<void> Initialize(plugin::Context& ctx) override;
  std::shared_ptr<DeferredError> Start(plugin::Context& ctx) override;
  Result<void> Exit(plugin::Context& ctx) override;
  Result<void> ConnectToController(EventController* controller) override;
  Result<EventProcessingResult> ProcessEvent(plugin::EndpointEvent& event) override;
  ResultOrError DoCommand(const plugin::Command& command) override;

  Result<void> PostEvent(std::unique_ptr<plugin::EndpointEvent> event) { return provider_.PostEvent(std::move(event)); }
  std::shared_ptr<ZoralWorker> worker() const;
  const zoralPluginConfig& Config() const { return config_; }

 private:
  WorkerOptions options_;
  std::atomic<bool> debug_{false};
  EventProvider provider_;
  zoralPluginConfig config_;
  mutable std::mutex mu_;  // guards worker_ and task_ against the status path
  std::shared_ptr<ZoralWorker> worker_;
  std::shared_ptr<Task> task_;  // ClientTask
};

// The process-wide instance the agent registers for type "zoral".
std::shared_ptr<plugin::ISimplePlugin> NewZoralPlugin(WorkerOptions options = {});

}  // namespace travik::zoral
