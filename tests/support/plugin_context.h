// plugin_context.h — a plugin context for tests that call a plugin directly,
// without the plugin manager: settings, debug mode, work pool and event
// switches are whatever the test puts in.
#pragma once

#include <map>
#include <memory>
#include <stop_token>

#include "edr/plugin/plugin.h"

namespace test_support {

class PluginContext final : public travik::plugin::Context {
 public:
  explicit PluginContext(travik::plugin::Config config = nlohmann::json::object()) : config(std::move(config)) {}

  const travik::plugin::Config& Config() const override { return config; }
  bool DebugEnabled() const override { return debug; }
  std::stop_token Done() const override { return stop.get_token(); }
  travik::plugin::Environment& Env() const override { return env; }
  std::shared_ptr<const travik::EndpointInfo> EpInfo() const override { return info; }
  std::map<int32_t, bool> EventSwitches() const override { return switches; }
  std::shared_ptr<travik::Pool> OrderingPool() const override { return ordering; }
  travik::Result<void> SaveConfig(const nlohmann::json& value) override {
    config = value;
    return travik::Ok();
  }
  std::shared_ptr<travik::SystemState> SystemState() const override { return state; }
  std::shared_ptr<travik::WorkPool> WorkPool() const override { return pool; }
  std::filesystem::path WorkingDir() const override { return working_dir; }

  travik::plugin::Config config;
  bool debug = false;
  std::stop_source stop;
  mutable travik::plugin::Environment env;
  std::shared_ptr<const travik::EndpointInfo> info;
  std::map<int32_t, bool> switches;
  std::shared_ptr<travik::Pool> ordering;
  std::shared_ptr<travik::SystemState> state;
  std::shared_ptr<travik::WorkPool> pool;
  std::filesystem::path working_dir = ".";
};

}  // namespace test_support
