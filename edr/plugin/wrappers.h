// wrappers.h — the built-in wrapper: binds a compiled-in plugin to the
// manager, carries its settings and context, checks that the plugin has the
// interfaces its kind needs, and turns an exception escaping any plugin call
// into the error "plugin panicked".
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include "edr/plugin/plugin.h"
#include "edr/plugin/sensor_descriptor.h"

namespace travik::plugin {

// "plugin panicked".
const Error& ErrPluginPanicked();
// "plugin is not inited".
const Error& ErrPluginIsNotInited();
// "plugin not supports commands".
const Error& ErrPluginCommandsNotSupp();

// The part every wrapper has.
struct PluginBase {
  std::string Name;
  plugin::Type Type;
  std::filesystem::path ConfigPath;
  plugin::LoadType LoadType;
  plugin::Config Config = nlohmann::json::object();
  std::shared_ptr<plugin::Environment> Environment;
  std::shared_ptr<const EndpointInfo> EpInfo;
  std::shared_ptr<Pool> OrderingPool;
  std::atomic<bool> Debug{false};
  std::shared_ptr<ISimplePlugin> plugin;  // empty until load and after unload

  // The plugin's cancellable context, a child of the agent's.
  std::stop_token Token() const;
  void Cancel();
  // A fresh context for a plugin that is started again after an exit.
  void Renew(std::stop_token parent);

 private:
  mutable std::mutex ctx_mu_;
  std::shared_ptr<std::stop_source> source_ = std::make_shared<std::stop_source>();
  std::shared_ptr<std::stop_callback<std::function<void()>>> link_;
};

class BuiltinPlugin {
 public:
  enum class Kind { kSimple, kProvider, kProcessor, kProcessorProvider };
  // Null for a kind that is not one of the four.
  static std::unique_ptr<BuiltinPlugin> ForType(const plugin::Type& type, const SensorCatalog* sensors,
                                                EventController* controller);

  ResultOrError command(const Command& cmd);
  plugin::Config config() const { return base_.Config; }
  Result<void> exit(travik::Context& ctx);
  Result<void> init(travik::Context& ctx);
  PluginBase& link() { return base_; }
  Result<void> load(travik::Context& ctx);
  std::shared_ptr<DeferredError> start(travik::Context& ctx);
  Result<void> unload(travik::Context& ctx);

  bool IsProcessor() const { return kind_ == Kind::kProcessor || kind_ == Kind::kProcessorProvider; }
  bool IsProvider() const { return kind_ == Kind::kProvider || kind_ == Kind::kProcessorProvider; }
  // Processor kinds only.
  Result<EventProcessingResult> ProcessEvent(EndpointEvent& event);
  // Provider kinds only.
  Result<void> ConnectToController(EventController* controller);
  std::unique_ptr<plugin::Context> WrapContext(travik::Context& ctx);

 private:
  BuiltinPlugin(Kind kind, const SensorCatalog* sensors, EventController* controller)
      : kind_(kind), sensors_(sensors), controller_(controller) {}
  std::shared_ptr<ISimplePlugin> Bound() const;

  Kind kind_;
  const SensorCatalog* sensors_;
  EventController* controller_;
  PluginBase base_;
  mutable std::mutex bound_mu_;
};

}  // namespace travik::plugin
