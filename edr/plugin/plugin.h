// plugin.h — what a plugin of the agent is: the interfaces a plugin implements,
// the context it is given, the command record it answers, and the variable
// table shared by all plugins. Sensors and the engine link implement these;
// the plugin manager drives them through its built-in wrappers.
//
// A plugin is one object per type name, made once for the process by the
// factory of its sensor descriptor (see sensor_descriptor.h). Every call
// the manager makes into a plugin is guarded: an exception escaping a plugin
// call becomes the error "plugin panicked" and the agent goes on.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "edr/core/agent_errors.h"
#include "edr/core/config.h"
#include "edr/core/core_context.h"
#include "edr/core/error.h"
#include "edr/core/event_processing_result.h"
#include "edr/core/work_pool.h"
#include "ipc.pb.h"
#include "qor/xdr/endpoint/endpoint.pb.h"

namespace travik {
class EventController;
class EndpointInfo;
class SystemState;
}  // namespace travik

namespace travik::plugin {

using EndpointEvent = qor::xdr::endpoint::Event;

// A plugin's kind from its configuration file: "simple", "provider",
// "processor" or "processor_provider".
using Type = std::string;
// How a plugin is loaded: "builtin" (or the refused "link").
using LoadType = std::string;
// A plugin's own settings: the `config` mapping of its file, as a value tree.
using Config = nlohmann::json;
using CommandType = int32_t;
using CommandData = nlohmann::json;

// A command sent to a plugin. Names the agent sends: "status" (no data),
// "enable-event" / "disable-event" (data {"event": <Linux event type>}),
// "set_isolation_state" (the firewall's isolation request).
struct Command {
  plugin::CommandType CommandType = 0;
  std::string Name;
  CommandData Data = nlohmann::json::object();
};

// Answer of Initialize when the plugin could not load its eBPF programs and
// runs in a fallback mode: the manager keeps the plugin and stops counting it
// as eBPF-based. Text "BPF failed to load, switched to fallback".
const Error& ErrPluginBpfFallbackLoaded();

// The variable table shared by all plugins (filled from "env.yaml").
class Environment {
 public:
  std::optional<nlohmann::json> Get(const std::string& name) const;
  void Set(const std::string& name, nlohmann::json value);
  std::map<std::string, nlohmann::json> Vars() const;
  // The live table, for filling it while no plugin runs.
  std::map<std::string, nlohmann::json>& Unsafe();

 private:
  mutable std::shared_mutex mtx_;
  std::map<std::string, nlohmann::json> varMap_;
};

// What an eBPF-based plugin reports for the status listing.
class IBPFClient {
 public:
  virtual ~IBPFClient() = default;
  // Event type id → its status.
  virtual std::map<uint32_t, proto::BPFEventStatus> GetEventStatus() = 0;
  virtual std::vector<proto::BPFProbeStatus> GetProbeStatus() = 0;
};

// What a plugin is given at Initialize, Start and Exit: only what sensors and
// the engine link use. A fresh context is built for each of these calls; its
// debug mode starts from the agent's debug-plugins option.
class Context {
 public:
  virtual ~Context() = default;
  virtual const plugin::Config& Config() const = 0;
  virtual bool DebugEnabled() const = 0;
  // Fires when the plugin's context is cancelled (at every exit, and when the
  // agent stops).
  virtual std::stop_token Done() const = 0;
  virtual Environment& Env() const = 0;
  virtual std::shared_ptr<const EndpointInfo> EpInfo() const = 0;
  // Linux event type -> enabled, from the agent configuration in force.
  virtual std::map<int32_t, bool> EventSwitches() const = 0;
  virtual std::shared_ptr<Pool> OrderingPool() const = 0;
  // Writes `value` as the `config` section of the plugin's file, keeping the
  // file's other sections.
  virtual Result<void> SaveConfig(const nlohmann::json& value) = 0;
  virtual std::shared_ptr<travik::SystemState> SystemState() const = 0;
  // The plugin work pool; a plugin's own work runs there.
  virtual std::shared_ptr<travik::WorkPool> WorkPool() const = 0;
  // The agent's working directory, for files a plugin keeps between runs.
  virtual std::filesystem::path WorkingDir() const = 0;
};

// Every plugin implements this.
class ISimplePlugin {
 public:
  virtual ~ISimplePlugin() = default;
  // The eBPF status face, or null for a plugin without eBPF probes just now.
  virtual IBPFClient* AsBPFPlugin() { return nullptr; }
  virtual bool DebugEnabled() const = 0;
  // Stops the plugin's work; bounded in time.
  virtual Result<void> Exit(Context& ctx) = 0;
  // Reads the settings and prepares; ErrPluginBpfFallbackLoaded() is not fatal.
  virtual Result<void> Initialize(Context& ctx) = 0;
  virtual void SetDebugMode(bool on) = 0;
  // Returns at once. The handle's immediate error (ImmediateError) says the
  // start failed; otherwise its one-shot slot later yields the run's end: no
  // error when the run ended normally, an error when it failed, an error with
  // a PanicError detail when the run threw (the work pool's Task::Done() gives
  // exactly this for a worker started with WorkPool()->StartWorker).
  virtual std::shared_ptr<DeferredError> Start(Context& ctx) = 0;
};

// A plugin that produces events: it posts them to the controller it is given.
class IEventProvider : public virtual ISimplePlugin {
 public:
  virtual Result<void> ConnectToController(EventController* controller) = 0;
};

// A plugin that takes every event of the events controller (the engine link).
class IEventProcessor : public virtual ISimplePlugin {
 public:
  virtual Result<EventProcessingResult> ProcessEvent(EndpointEvent& event) = 0;
};

// Optional: a plugin that answers commands.
class ICommandPlugin {
 public:
  virtual ~ICommandPlugin() = default;
  virtual ResultOrError DoCommand(const Command& command) = 0;
};

}  // namespace travik::plugin
