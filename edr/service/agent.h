// agent.h — the one agent object of the process: start-up in its fixed order,
// the signal task, the control socket, and the orderly stop.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "edr/core/core_context.h"
#include "edr/core/host_paths.h"
#include "edr/ctlserver/local_commands.h"
#include "edr/filters/event_filters.h"
#include "edr/pipeline/controller.h"
#include "edr/plugin/manager.h"
#include "edr/service/edr_context.h"

namespace travik {

struct AgentOptions {
  HostPaths Paths;
  // Trusted code-signing certificate (base64 DER); the build's own by default.
  std::string CodeSignCert;
};

// Blocks every catchable signal in the calling thread and the threads it
// starts later; the signal task then takes them one at a time.
void BlockSignals();

class EndpointAgent final : public ctlserver::ControlTarget, public filters::FilterHost {
 public:
  EndpointAgent(Context& core, AgentOptions options);
  ~EndpointAgent() override;

  // The whole life of the agent: returns after Stop, or the start-up error.
  Result<void> Run();
  void Stop();

  // ControlTarget
  proto::StatusCommandResult GetStatus() override;
  Result<void> LocalConfigUpdate(const std::string& config_path, const std::string& signature_path) override;
  Result<void> WakeAgentUpdate() override;
  Result<void> SetNetworkIsolation(bool enabled) override;
  void UpdateEventStatus(int32_t event_type, bool enable) override;
  Result<void> UpdateLoadedPlugins(const std::string& name, bool enable) override;

  // FilterHost
  int64_t OwnProcessId() const override;
  bool FiltersDebug() const override { return core_.Run.Flags.IsSet(RunModeFlags::kFilters); }
  bool EventsDebug() const override { return core_.Run.Flags.IsSet(RunModeFlags::kEvents); }
  void PrintEventWithFilter(const google::protobuf::Message& event, filters::EventProcessingResult result,
                            std::string_view mark) override;

 private:
  // The steps of Run, in their order.
  void StartAgentLog();
  Result<void> LoadIdentityAndConfig();
  Result<void> PrepareHost();
  void LogWhoIsRunning();
  void WatchOwnWorkers();
  void LoadBuiltinFilters();
  Result<void> StartEventPipeline();
  void LoadStoredFilter();
  void StartStateWatcher();
  void StartPlugins();
  std::shared_ptr<const EndpointInfo> EndpointInfoView();
  void StopControlSocket();

  void signalHandler(int sig);
  void handlePanic(const PanicError& err);
  void SignalLoop(std::stop_token stop);

  Context& core_;
  AgentOptions options_;
  EDRContext edrContext_;
  EventProvider provider_;
  std::shared_ptr<Controller> eventController_;
  std::unique_ptr<filters::EventFilters> filters_;
  std::unique_ptr<plugin::Manager> pluginManager_;
  std::unique_ptr<ctlserver::LocalCommandsWorker> localCommands_;
  bool controlSocketBound_ = false;
  std::atomic<bool> stopping_{false};
  std::jthread signals_;

  std::mutex configApplyMu_;
  std::mutex finished_mu_;
  std::condition_variable finished_cv_;
  bool finished_ = false;
};

}  // namespace travik
