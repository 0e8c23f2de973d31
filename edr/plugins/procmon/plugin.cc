#include "edr/plugins/procmon/plugin.h"

#include <unistd.h>

#include <mutex>

#include "edr/core/log.h"

namespace travik::procmon {
using namespace ::travik::log;

namespace {

Result<std::vector<bpf::WatchPoint>> DecodeWatchPoints(const nlohmann::json& list, const char* key) {
  std::vector<bpf::WatchPoint> out;
  if (list.is_null()) return out;
  if (!list.is_array()) return Error(fmt::format("rules.{}: expected a list", key));
  for (const auto& item : list) {
    if (!item.is_object()) return Error(fmt::format("rules.{}: expected a mapping per entry", key));
    bpf::WatchPoint w;
    if (auto it = item.find("path"); it != item.end() && !it->is_null()) {
      if (!it->is_string()) return Error(fmt::format("rules.{}.path: expected a string", key));
      w.Path = it->get<std::string>();
    }
    if (auto it = item.find("ops"); it != item.end() && !it->is_null()) {
      if (it->is_string()) {
        w.Operations.Text = it->get<std::string>();
      } else if (it->is_array()) {
        for (const auto& op : *it) {
          if (!op.is_string()) return Error(fmt::format("rules.{}.ops: expected names", key));
          w.Operations.Text += (w.Operations.Text.empty() ? "" : ",") + op.get<std::string>();
        }
      } else {
        return Error(fmt::format("rules.{}.ops: expected a list of names", key));
      }
    }
    for (auto [name, field] : {std::pair{"mnt", &w.AsMount}, std::pair{"recursive", &w.Recursive}}) {
      if (auto it = item.find(name); it != item.end() && !it->is_null()) {
        if (!it->is_boolean()) return Error(fmt::format("rules.{}.{}: expected a boolean", key, name));
        *field = it->get<bool>();
      }
    }
    out.push_back(std::move(w));
  }
  return out;
}

std::optional<int32_t> EventOf(const plugin::CommandData& data) {
  if (!data.is_object()) return std::nullopt;
  auto it = data.find("event");
  if (it == data.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<int32_t>();
}

}  // namespace

Result<procmonPluginConfig> DecodeProcmonConfig(const plugin::Config& config) {
  procmonPluginConfig out;
  if (config.is_null()) return out;
  if (!config.is_object()) return Error("procmon configuration: expected a mapping");
  auto rules = config.find("rules");
  if (rules == config.end() || rules->is_null()) return out;
  if (!rules->is_object()) return Error("rules: expected a mapping");
  auto ignore = DecodeWatchPoints(rules->value("ignore", nlohmann::json()), "ignore");
  if (!ignore) return ignore.error();
  auto watch = DecodeWatchPoints(rules->value("watch", nlohmann::json()), "watch");
  if (!watch) return watch.error();
  out.PathFilterConfig.Rules.Ignore = std::move(*ignore);
  out.PathFilterConfig.Rules.Watch = std::move(*watch);
  if (auto read = rules->find("read"); read != rules->end() && read->is_array()) {
    for (const auto& item : *read) {
      if (!item.is_object()) return Error("rules.read: expected a mapping per entry");
      out.PathFilterConfig.Rules.Read.push_back(
          {item.value("prefix", ""), item.value("suffix", ""), item.value("contains", "")});
    }
  }
  return out;
}

procmonPlugin::~procmonPlugin() {
  if (client_) client_->OnTerminate();
}

Result<void> procmonPlugin::Initialize(plugin::Context& ctx) {
  // libbpf's messages go to standard error before any object is opened.
  static std::once_flag loggers;
  std::call_once(loggers, [] { sensors::SetBpfLoggers(RunModeFlags{}); });
  base_ = sensors::Plugin::NewPlugin(ctx);
  base_->SetDebugMode(base_->DebugEnabled() || debug_);
  auto config = DecodeProcmonConfig(base_->Config);
  if (!config) return config.error();
  config_ = std::move(*config);
  Info("Initializing BPF bpf watcher");
  Options o;
  o.Context.OrderingPool = ctx.OrderingPool().get();
  o.Context.Debug = base_->DebugEnabled();
  o.State = ctx.SystemState();
  o.EpInfo = ctx.EpInfo();
  o.SelfPid = static_cast<uint32_t>(::getpid());
  o.Filters = config_.PathFilterConfig;
  // Event types the agent's configuration switches off are never attached at start.
  o.Context.EventSwitches = ctx.EventSwitches();
  o.WorkingDir = ctx.WorkingDir();
  if (client_) client_->OnTerminate();
  auto client = Client::NewClient(std::move(o));
  if (!client) {
    Err("Unable to init BPF monitor: {}", client.error().message());
    return client.error();
  }
  client_ = std::move(*client);
  if (controller_) {
    base_->ConnectToController(controller_);
    client_->ConnectToController(controller_);
  }
  return Ok();
}

std::shared_ptr<DeferredError> procmonPlugin::Start(plugin::Context& ctx) {
  auto done = std::make_shared<DeferredError>();
  if (!client_) {
    done->ImmediateError(Error("procmon is not initialized"));
    return done;
  }
  Info("Starting process watcher");
  bpf::BPFClient& m = client_->Module();
  (void)m.FilterSelfPids(static_cast<uint32_t>(::getpid()));
  (void)m.SetKernelVersion();
  (void)m.SetBpfDebug();
  (void)client_->SetUpFiltering();
  (void)m.EnableEvent(0);
  client_->Scanner().Scan(ctx.Done());
  (void)m.AttachProbes();
  // The client is shared with the work pool's task; the plugin keeps owning it.
  struct Runner final : Worker {
    explicit Runner(Client* c) : c(c) {}
    OptionalWorkResult DoWork(MessageBus& bus) override { return c->DoWork(bus); }
    std::string Name() const override { return c->Name(); }
    void OnTerminate() override { c->OnTerminate(); }
    Client* c;
  };
  auto task = ctx.WorkPool()->StartWorker(std::make_shared<Runner>(client_.get()));
  if (!task) {
    done->ImmediateError(task.error());
    return done;
  }
  base_->ClientTask = *task;
  return (*task)->Done();
}

Result<void> procmonPlugin::Exit(plugin::Context&) {
  if (base_ && base_->ClientTask) {
    base_->ClientTask->Terminate();
    base_->ClientTask.reset();
  }
  return Ok();
}

Result<void> procmonPlugin::ConnectToController(EventController* controller) {
  controller_ = controller;
  if (base_) base_->ConnectToController(controller);
  if (client_) client_->ConnectToController(controller);
  return Ok();
}

Result<void> procmonPlugin::PostEvent(std::unique_ptr<plugin::EndpointEvent> event) {
  if (!base_) return ErrControllerIsNotConnected();
  return base_->PostEvent(std::move(event));
}

void procmonPlugin::SetDebugMode(bool on) {
  debug_ = on;
  if (base_) base_->SetDebugMode(on);
  if (client_) client_->Module().SetDebugMode(on);
}

ResultOrError procmonPlugin::DoCommand(const plugin::Command& command) {
  if (command.Name.empty()) return {{}, Error("nil command given")};
  if (command.Name == "status") {
    if (!client_) return {proto::ProcmonPluginStatus(), std::nullopt};
    return {client_->GetStatus(), std::nullopt};
  }
  if (command.Name == "enable-event" || command.Name == "disable-event") {
    auto event = EventOf(command.Data);
    if (!event) return {{}, Error(fmt::format("{}: no event type given", command.Name))};
    if (!client_) return {{}, Error("procmon is not initialized")};
    if (command.Name == "enable-event") (void)client_->Module().EnableEvent(*event);
    else client_->Module().DisableEvent(*event);
    return {std::string(), std::nullopt};
  }
  return {{}, Error("Unsupported command")};
}

std::map<uint32_t, proto::BPFEventStatus> procmonPlugin::GetEventStatus() {
  std::map<uint32_t, proto::BPFEventStatus> out;
  if (!client_) return out;
  for (const auto& [type, status] : client_->Module().GetEventStatus()) {
    auto& s = out[static_cast<uint32_t>(type)];
    s.set_enabled(status.Enabled);
    for (const auto& p : status.Probes) {
      auto* m = s.add_probes();
      m->set_name(p.Name), m->set_type(p.Type), m->set_loaded(p.Loaded), m->set_critical(p.Critical);
    }
  }
  return out;
}

std::vector<proto::BPFProbeStatus> procmonPlugin::GetProbeStatus() {
  std::vector<proto::BPFProbeStatus> out;
  if (!client_) return out;
  for (const auto& p : client_->Module().GetProbeStatus()) {
    proto::BPFProbeStatus m;
    m.set_name(p.Name), m.set_type(p.Type), m.set_loaded(p.Loaded), m.set_critical(p.Critical);
    out.push_back(std::move(m));
  }
  return out;
}

std::shared_ptr<plugin::ISimplePlugin> NewProcmonPlugin() { return std::make_shared<procmonPlugin>(); }

}  // namespace travik::procmon
