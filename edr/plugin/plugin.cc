// plugin.cc — the shared variable table and the stand-in for absent plugins.
#include "edr/plugin/plugin.h"

#include <fmt/format.h>

#include <mutex>

#include "edr/plugin/builtin_plugins.h"

namespace travik::plugin {

const Error& ErrPluginBpfFallbackLoaded() {
  static const Error err("BPF failed to load, switched to fallback");
  return err;
}

std::optional<nlohmann::json> Environment::Get(const std::string& name) const {
  std::shared_lock lk(mtx_);
  auto it = varMap_.find(name);
  if (it == varMap_.end()) return std::nullopt;
  return it->second;
}

void Environment::Set(const std::string& name, nlohmann::json value) {
  std::unique_lock lk(mtx_);
  varMap_[name] = std::move(value);
}

std::map<std::string, nlohmann::json> Environment::Vars() const {
  std::shared_lock lk(mtx_);
  return varMap_;
}

std::map<std::string, nlohmann::json>& Environment::Unsafe() { return varMap_; }

namespace {

class UnavailablePlugin final : public IEventProvider, public IEventProcessor {
 public:
  explicit UnavailablePlugin(std::string name) : name_(std::move(name)) {}
  bool DebugEnabled() const override { return false; }
  Result<void> Exit(Context&) override { return Ok(); }
  Result<void> Initialize(Context&) override {
    return Error(fmt::format("plugin {} is not available in this build", name_));
  }
  void SetDebugMode(bool) override {}
  std::shared_ptr<DeferredError> Start(Context&) override {
    auto done = std::make_shared<DeferredError>();
    done->ImmediateError(Error(fmt::format("plugin {} is not available in this build", name_)));
    return done;
  }
  Result<void> ConnectToController(EventController*) override { return Ok(); }
  Result<EventProcessingResult> ProcessEvent(EndpointEvent&) override {
    return EventProcessingResult{EventProcessingResult::EventNotProcessed};
  }

 private:
  std::string name_;
};

}  // namespace

std::shared_ptr<ISimplePlugin> NewUnavailablePlugin(std::string name) {
  return std::make_shared<UnavailablePlugin>(std::move(name));
}

SensorDescriptor UnavailableSensor(std::string name, std::vector<EventType> events) {
  SensorDescriptor s;
  s.name = name;
  s.factory = [name] { return NewUnavailablePlugin(name); };
  s.events = std::move(events);
  return s;
}

}  // namespace travik::plugin
