// wrappers.cc — binding, interface checks, the plugin context and the guard.
#include "edr/plugin/wrappers.h"

#include <cxxabi.h>
#include <fmt/format.h>

#include <cstdlib>
#include <typeinfo>

#include "edr/core/log.h"
#include "edr/plugin/plugin_config.h"

namespace travik::plugin {

const Error& ErrPluginPanicked() {
  static const Error err("plugin panicked");
  return err;
}
const Error& ErrPluginIsNotInited() {
  static const Error err("plugin is not inited");
  return err;
}
const Error& ErrPluginCommandsNotSupp() {
  static const Error err("plugin not supports commands");
  return err;
}

std::stop_token PluginBase::Token() const {
  std::lock_guard lk(ctx_mu_);
  return source_->get_token();
}

void PluginBase::Cancel() {
  std::lock_guard lk(ctx_mu_);
  source_->request_stop();
}

void PluginBase::Renew(std::stop_token parent) {
  std::lock_guard lk(ctx_mu_);
  if (!source_->stop_requested() && link_) return;
  auto source = std::make_shared<std::stop_source>();
  link_ = std::make_shared<std::stop_callback<std::function<void()>>>(
      parent, std::function<void()>([source] { source->request_stop(); }));
  source_ = std::move(source);
}

namespace {

std::string TypeName(const ISimplePlugin& p) {
  const char* raw = typeid(p).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
  std::string out = status == 0 && demangled ? demangled : raw;
  std::free(demangled);
  return "*" + out;
}

void LogPanic(const std::string& name, std::string_view what) {
  log::Err("BUG: plugin {} panicked with message: {}", name, what);
  log::Err("{}", CaptureStackTrace());
}

// Runs a plugin call; an exception escaping it is logged and gives nullopt.
template <typename F>
auto Guarded(const std::string& name, F&& call) -> std::optional<decltype(call())> {
  try {
    return call();
  } catch (const std::exception& e) {
    LogPanic(name, e.what());
  } catch (...) {
    LogPanic(name, "unknown exception");
  }
  return std::nullopt;
}

class PluginContextWrapper final : public Context {
 public:
  PluginContextWrapper(travik::Context& core, PluginBase& base) : core_(core), base_(base) {}

  const plugin::Config& Config() const override { return base_.Config; }
  bool DebugEnabled() const override { return base_.Debug.load(); }
  std::stop_token Done() const override { return base_.Token(); }
  Environment& Env() const override { return *base_.Environment; }
  std::shared_ptr<const EndpointInfo> EpInfo() const override { return base_.EpInfo; }
  std::map<int32_t, bool> EventSwitches() const override {
    auto config = core_.Config.Current();
    return config ? config->GetEvents() : std::map<int32_t, bool>{};
  }
  std::shared_ptr<Pool> OrderingPool() const override { return base_.OrderingPool; }
  Result<void> SaveConfig(const nlohmann::json& value) override {
    return SavePluginConfigSection(base_.ConfigPath, value);
  }
  std::shared_ptr<travik::SystemState> SystemState() const override { return core_.SystemStateModel; }
  std::shared_ptr<travik::WorkPool> WorkPool() const override { return core_.Plugins.WorkPool; }
  std::filesystem::path WorkingDir() const override {
    return core_.Runtime.WorkingDir.empty() ? std::filesystem::path(".") : std::filesystem::path(core_.Runtime.WorkingDir);
  }

 private:
  travik::Context& core_;
  PluginBase& base_;
};

}  // namespace

std::unique_ptr<BuiltinPlugin> BuiltinPlugin::ForType(const plugin::Type& type, const SensorCatalog* sensors,
                                                      EventController* controller) {
  Kind kind;
  if (type == "simple") {
    kind = Kind::kSimple;
  } else if (type == "provider") {
    kind = Kind::kProvider;
  } else if (type == "processor") {
    kind = Kind::kProcessor;
  } else if (type == "processor_provider") {
    kind = Kind::kProcessorProvider;
  } else {
    return nullptr;
  }
  return std::unique_ptr<BuiltinPlugin>(new BuiltinPlugin(kind, sensors, controller));
}

std::shared_ptr<ISimplePlugin> BuiltinPlugin::Bound() const {
  std::lock_guard lk(bound_mu_);
  return base_.plugin;
}

std::unique_ptr<plugin::Context> BuiltinPlugin::WrapContext(travik::Context& ctx) {
  bool debug = false;
  for (const auto& name : ctx.Runtime.DebugPlugins) debug = debug || name == base_.Name;
  base_.Debug.store(debug);
  return std::make_unique<PluginContextWrapper>(ctx, base_);
}

Result<void> BuiltinPlugin::load(travik::Context&) {
  std::shared_ptr<ISimplePlugin> found = sensors_ ? sensors_->Instance(base_.Name) : nullptr;
  if (!found) return Error(fmt::format("no plugin named {}", base_.Name));
  const bool processor = dynamic_cast<IEventProcessor*>(found.get()) != nullptr;
  const bool provider = dynamic_cast<IEventProvider*>(found.get()) != nullptr;
  if ((kind_ == Kind::kProcessor || kind_ == Kind::kProcessorProvider) && !processor) {
    return Error(fmt::format("Unable to load plugin {} as event processor", TypeName(*found)));
  }
  if ((kind_ == Kind::kProvider || kind_ == Kind::kProcessorProvider) && !provider) {
    return Error(fmt::format("Unable to load plugin {} as event provider", TypeName(*found)));
  }
  std::lock_guard lk(bound_mu_);
  base_.plugin = std::move(found);
  return Ok();
}

Result<void> BuiltinPlugin::init(travik::Context& ctx) {
  auto p = Bound();
  if (!p) return ErrPluginIsNotInited();
  base_.Renew(ctx.Token());
  auto pctx = WrapContext(ctx);
  auto r = Guarded(base_.Name, [&] { return p->Initialize(*pctx); });
  if (!r) return ErrPluginPanicked();
  if (!IsProvider()) return std::move(*r);
  if (!r->ok() && !r->error().Is(ErrPluginBpfFallbackLoaded())) return std::move(*r);
  if (auto c = ConnectToController(controller_); !c) return c;
  return std::move(*r);
}

std::shared_ptr<DeferredError> BuiltinPlugin::start(travik::Context& ctx) {
  auto p = Bound();
  if (!p) {
    auto done = std::make_shared<DeferredError>();
    done->ImmediateError(ErrPluginIsNotInited());
    return done;
  }
  auto pctx = WrapContext(ctx);
  auto r = Guarded(base_.Name, [&] { return p->Start(*pctx); });
  if (!r || !*r) {
    auto done = std::make_shared<DeferredError>();
    done->ImmediateError(r ? Error("plugin gave no completion handle") : ErrPluginPanicked());
    return done;
  }
  return std::move(*r);
}

Result<void> BuiltinPlugin::exit(travik::Context& ctx) {
  auto p = Bound();
  if (!p) return ErrPluginIsNotInited();
  auto r = Guarded(base_.Name, [&] {
    base_.Cancel();
    auto pctx = WrapContext(ctx);
    return p->Exit(*pctx);
  });
  if (!r) return ErrPluginPanicked();
  return std::move(*r);
}

ResultOrError BuiltinPlugin::command(const Command& cmd) {
  auto p = Bound();
  if (!p) return ResultOrError{{}, ErrPluginIsNotInited()};
  auto* commands = dynamic_cast<ICommandPlugin*>(p.get());
  if (!commands) return ResultOrError{{}, ErrPluginCommandsNotSupp()};
  auto r = Guarded(base_.Name, [&] { return commands->DoCommand(cmd); });
  if (!r) return ResultOrError{{}, ErrPluginPanicked()};
  return std::move(*r);
}

Result<void> BuiltinPlugin::unload(travik::Context&) {
  std::lock_guard lk(bound_mu_);
  base_.plugin.reset();
  return Ok();
}

Result<EventProcessingResult> BuiltinPlugin::ProcessEvent(EndpointEvent& event) {
  auto p = Bound();
  if (!p) return ErrPluginIsNotInited();
  auto* processor = dynamic_cast<IEventProcessor*>(p.get());
  if (!processor) return ErrPluginIsNotInited();
  auto r = Guarded(base_.Name, [&] { return processor->ProcessEvent(event); });
  if (!r) return ErrPluginPanicked();
  return std::move(*r);
}

Result<void> BuiltinPlugin::ConnectToController(EventController* controller) {
  auto p = Bound();
  if (!p) return ErrPluginIsNotInited();
  auto* provider = dynamic_cast<IEventProvider*>(p.get());
  if (!provider) return ErrPluginIsNotInited();
  auto r = Guarded(base_.Name, [&] { return provider->ConnectToController(controller); });
  if (!r) return ErrPluginPanicked();
  return std::move(*r);
}

}  // namespace travik::plugin
