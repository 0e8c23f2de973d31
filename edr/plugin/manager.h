// manager.h — the plugin manager: one table of the agent's plugins by type
// name, driven through load, initialisation, start, exit and unload; restarts
// or removes a plugin whose run panics; hands events to the processor plugins;
// switches plugins and event types and lists their states.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "edr/plugin/plugin_config.h"
#include "edr/plugin/sensor_descriptor.h"
#include "edr/plugin/wrappers.h"

namespace travik::plugin {

using PluginType = std::string;

enum class PluginState : int32_t { Unloaded = 0, Loaded = 1, Initialized = 2, Inactive = 3, Active = 4 };
std::string PluginStateText(PluginState state);

const Error& ErrPluginNotFound();            // "Plugin not found"
const Error& ErrUnsupportedPluginLoadType();  // "Unsupported load type"
const Error& ErrUnsupportedPluginType();      // "Unsupported plugin type"
const Error& ErrDetectionDisabled();          // "Detection is disabled"
struct PluginExcluded {
  PluginType Name;
};
// A plugin without a configuration file: not wanted here, which is no error.
struct PluginNotConfigured {
  PluginType Name;
};
// "Plugin <name> is excluded, passing"; equal to another of the same name.
Error ErrPluginExcluded(const PluginType& name);
bool IsPluginExcluded(const Error& err, const PluginType& name);

class Manager {
 public:
  struct Options {
    // How long a plugin's exit may take before the stop goes on without it.
    std::chrono::milliseconds ExitTimeout{30000};
  };

  // `sensors` outlives the manager.
  Manager(travik::Context& ctx, EventController* controller, std::shared_ptr<const EndpointInfo> connector,
          const SensorCatalog& sensors, Options options);
  ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  travik::PanicHandler PanicHandler;

  // The sensors' type names, in catalogue order.
  std::vector<PluginType> AllPluginTypes() const { return sensors_.Names(); }
  // Which plugin owns a Linux event type: a type name, "all" (0) or empty.
  PluginType EventTypeToPlugin(int32_t event_type) const { return sensors_.OwnerOf(event_type); }

  Result<void> LoadPlugins();
  Result<void> LoadPlugin(const PluginType& type);
  std::filesystem::path PluginConfigPath(const PluginType& type) const;
  void InitializePlugins();
  Result<void> InitializePlugin(const PluginType& type);
  void StartPlugins();
  Result<void> StartPlugin(const PluginType& type);
  Result<void> RestartPlugin(const PluginType& type);
  void ExitPlugins();
  Result<void> ExitPlugin(const PluginType& type);
  void DeletePlugin(const PluginType& type);
  void UnloadPlugins();
  // Returns when the plugin work pool and ExitPlugins have finished.
  void Wait();
  EventProcessingResult ProcessEvent(EndpointEvent& event);
  void HandlePanic(const PanicError& err) const { PanicHandler.HandlePanic(err); }

  Result<void> UpdateLoadedPlugins(const PluginType& type, bool enable);
  void UpdateEventStatus(int32_t event_type, bool enable);
  ResultOrError Command(const PluginType& type, const plugin::Command& cmd);
  std::vector<proto::PluginStatus> ListPlugins(int brief);
  bool IsActive(const PluginType& type);
  std::vector<PluginType> EnumerateWithState(PluginState state);
  std::vector<PluginType> EnumerateActive() { return EnumerateWithState(PluginState::Active); }

  // For tests and the debug dump.
  std::map<PluginType, PluginState> States();
  size_t ProcessorCount();
  size_t QueuedEvents();
  int Starts(const PluginType& type);

 private:
  struct Record {
    std::unique_ptr<BuiltinPlugin> plugin;
    int starts = 0;
    bool isBpf = false;
    std::chrono::system_clock::time_point lastStart{};
    bool started = false;
    PluginState state = PluginState::Loaded;
    PluginConfig conf;
    std::string name;
  };
  using RecordPtr = std::shared_ptr<Record>;

  void loadEnv();
  void reportStrayConfigs();
  Result<void> loadBuiltinPlugin(const std::filesystem::path& path, const PluginConfig& conf);
  Result<void> loadPlugin(std::unique_ptr<BuiltinPlugin> wrapper, const PluginConfig& conf);
  Result<void> initPlugin(Record& rec);
  Result<void> startPlugin(const RecordPtr& rec);
  Result<void> restartPlugin(const RecordPtr& rec);
  void onPluginPanicked(const RecordPtr& rec, PanicError panic);
  Result<void> exitPlugin(Record& rec);
  void deletePlugin(const PluginType& type);
  proto::PluginStatus apiPluginStatusAdapter(const Record& rec, int brief);
  ResultOrError commandLocked(const PluginType& type, const plugin::Command& cmd);
  void printPluginsState();
  void Watch(RecordPtr rec, std::shared_ptr<DeferredError> done);
  void addProcessor(const RecordPtr& rec);

  travik::Context& context_;
  EventController* eventController_;
  std::shared_ptr<const EndpointInfo> epConnector_;
  const SensorCatalog& sensors_;
  Options options_;

  std::mutex pluginStatesLock_;
  std::map<PluginType, RecordPtr> pluginStates_;
  std::mutex processorPluginsLock_;
  std::vector<RecordPtr> processorPlugins_;
  std::deque<std::shared_ptr<EndpointEvent>> eventsToProcess_;

  std::mutex finished_mu_;
  std::condition_variable finished_cv_;
  bool finished_ = false;

  std::shared_ptr<Environment> globalPluginEnv_ = std::make_shared<Environment>();
  std::shared_ptr<travik::WorkPool> workPool_;
  std::shared_ptr<Pool> orderingPool_;

  std::mutex watchers_mu_;
  std::vector<std::jthread> watchers_;
};

}  // namespace travik::plugin
