// plugin.h — the process monitor as the plugin manager sees it: decodes its
// configuration, creates the client, starts it in order (self filter, path
// rules, clock and task-list probes, scan, event probes, worker), answers
// commands and status, and stops it.
#pragma once

#include <memory>

#include "edr/plugin/plugin.h"
#include "edr/plugins/bpf/path_filter.h"
#include "edr/plugins/common/plugin_base.h"
#include "edr/plugins/procmon/client.h"

namespace travik::procmon {

struct procmonPluginConfig {
  bpf::PathFilterConfig PathFilterConfig;
};

// Fields zeroed first; a missing `rules` gives empty rules.
Result<procmonPluginConfig> DecodeProcmonConfig(const plugin::Config& config);

class procmonPlugin final : public plugin::IEventProvider, public plugin::ICommandPlugin, public plugin::IBPFClient {
 public:
  procmonPlugin() = default;
  ~procmonPlugin() override;

  Result<void> Initialize(plugin::Context& ctx) override;
  std::shared_ptr<DeferredError> Start(plugin::Context& ctx) override;
  Result<void> Exit(plugin::Context& ctx) override;
  Result<void> ConnectToController(EventController* controller) override;
  ResultOrError DoCommand(const plugin::Command& command) override;
  plugin::IBPFClient* AsBPFPlugin() override { return client_ ? this : nullptr; }
  bool DebugEnabled() const override { return base_ && base_->DebugEnabled(); }
  void SetDebugMode(bool on) override;
  Result<void> PostEvent(std::unique_ptr<plugin::EndpointEvent> event);

  std::map<uint32_t, proto::BPFEventStatus> GetEventStatus() override;
  std::vector<proto::BPFProbeStatus> GetProbeStatus() override;

  Client* GetClient() { return client_.get(); }

 private:
  std::unique_ptr<sensors::Plugin> base_;
  std::unique_ptr<Client> client_;
  procmonPluginConfig config_;
  EventController* controller_ = nullptr;
  bool debug_ = false;
};

// The plugin object the agent registers under "procmon".
std::shared_ptr<plugin::ISimplePlugin> NewProcmonPlugin();

}  // namespace travik::procmon
