// manager.cc — the plugin table and the life of each plugin in it.
#include "edr/plugin/manager.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <sstream>

#include "edr/core/log.h"

namespace travik::plugin {

const std::vector<PluginType>& AllPluginTypes() {
  static const std::vector<PluginType> all = {"procmon", "fswatch", "firewall", "uprobe", "audit", "zoral"};
  return all;
}

std::string PluginStateText(PluginState state) {
  switch (state) {
    case PluginState::Unloaded: return "Unloaded";
    case PluginState::Loaded: return "Loaded";
    case PluginState::Initialized: return "Initialized";
    case PluginState::Inactive: return "Inactive";
    case PluginState::Active: return "Active";
  }
  return "Unknown";
}

const Error& ErrPluginNotFound() {
  static const Error err("Plugin not found");
  return err;
}
const Error& ErrUnsupportedPluginLoadType() {
  static const Error err("Unsupported load type");
  return err;
}
const Error& ErrUnsupportedPluginType() {
  static const Error err("Unsupported plugin type");
  return err;
}
const Error& ErrDetectionDisabled() {
  static const Error err("Detection is disabled");
  return err;
}
Error ErrPluginExcluded(const PluginType& name) {
  return Error::WithDetail(fmt::format("Plugin {} is excluded, passing", name), PluginExcluded{name});
}
bool IsPluginExcluded(const Error& err, const PluginType& name) {
  const auto* d = err.As<PluginExcluded>();
  return d && d->Name == name;
}

PluginType EventTypeToPlugin(int32_t t) {
  if (t == 0) return "all";
  if (t >= 10100 && t <= 10112) return "fswatch";
  if ((t >= 10200 && t <= 10205) || (t >= 10208 && t <= 10210)) return "procmon";
  if (t == 10206 || t == 10207 || t == 11000) return "uprobe";
  if (t >= 10300 && t <= 10302) return "firewall";
  if ((t >= 10500 && t <= 10506) || (t >= 10601 && t <= 10603) || t == 10700 || t == 10701 || t == 10800 ||
      t == 10900 || t == 12000 || t == 12001) {
    return "audit";
  }
  return "";
}

namespace {
constexpr size_t kMaxQueuedEvents = 1024;

Result<std::string> ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return ErrnoError("open " + path.string(), errno);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
}  // namespace

Manager::Manager(travik::Context& ctx, EventController* controller, std::shared_ptr<const EndpointInfo> connector,
                 const BuiltinPlugins& builtins, Options options)
    : context_(ctx),
      eventController_(controller),
      epConnector_(std::move(connector)),
      builtins_(builtins),
      options_(options) {
  workPool_ = std::make_shared<travik::WorkPool>("plugin_manager_pool");
  if (ctx.Program.WorkPool) workPool_->SetDebugMode(ctx.Program.WorkPool->DebugEnabled());
  orderingPool_ = std::make_shared<Pool>(1024, std::chrono::seconds(1), std::stop_token());
  orderingPool_->SetDebugMode(ctx.Run.Flags.IsSetNamed("Event ordered debugging", RunModeFlags::kOrderer));
  PanicHandler.OnPanic = [](const PanicError& err) {
    log::Err("Plugin panicked with message: {}\nStacktrace:\n{}", err.Message, err.StackTrace);
  };
  ctx.Plugins.WorkPool = workPool_;
  ctx.Plugins.OrderingPool = orderingPool_;
  loadEnv();
}

Manager::~Manager() {
  std::vector<std::jthread> watchers;
  {
    std::lock_guard lk(watchers_mu_);
    watchers.swap(watchers_);
  }
  for (auto& w : watchers) w.request_stop();
  watchers.clear();  // joins
}

void Manager::loadEnv() {
  const auto path = std::filesystem::path(context_.Runtime.PluginsDir) / "env.yaml";
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    log::Warn("Plugin env is not loaded: {}", ec ? ec.message() : "stat " + path.string() + ": no such file or directory");
    return;
  }
  auto text = ReadWhole(path);
  if (!text) {
    log::Err("Unable to read plugins environment: {}", text.error().message());
    return;
  }
  auto doc = ParseYaml(*text);
  if (!doc) {
    log::Err("Unable to parse plugins environment: {}", doc.error().message());
    return;
  }
  if (!doc->is_object()) {
    if (!doc->is_null()) log::Err("Unable to parse plugins environment: {}", "the file is not a mapping");
    return;
  }
  auto& vars = globalPluginEnv_->Unsafe();
  for (auto& [k, v] : doc->items()) vars[k] = v;
}

std::filesystem::path Manager::PluginConfigPath(const PluginType& type) const {
  return std::filesystem::path(context_.Runtime.PluginsDir) / fmt::format("{}_config.yml", type);
}

Result<void> Manager::LoadPlugins() {
  if (context_.Runtime.DisablePlugins) {
    log::Warn("All plugins are disabled");
    return Ok();
  }
  for (const auto& type : AllPluginTypes()) {
    auto r = LoadPlugin(type);
    if (r) continue;
    if (IsPluginExcluded(r.error(), type) || r.error().Is(ErrDetectionDisabled())) {
      log::Warn("{}", r.error().message());
    } else {
      log::Err("LoadPlugin {} failed: {}", type, r.error().message());
    }
  }
  return Ok();
}

Result<void> Manager::LoadPlugin(const PluginType& type) {
  const auto path = PluginConfigPath(type);
  auto text = ReadWhole(path);
  if (!text) return text.error();
  auto conf = ParsePluginConfig(*text);
  if (!conf) {
    log::Err("Unable to load plugin config: {}", conf.error().message());
    return Ok();
  }
  if (!conf->meta) {
    log::Err("Loading plugin without metadata prohibited");
    return Ok();
  }
  if (conf->name != type) return Ok();
  for (const auto& ex : context_.Runtime.ExcludePlugins) {
    if (ex == conf->name || ex == "all") return ErrPluginExcluded(conf->name);
  }
  if (conf->name == "zoral") {
    auto config = context_.Config.Current();
    if (!config->Modules || !config->Modules->Detection) return ErrDetectionDisabled();
  }
  if (conf->meta->load == "link") {
    log::Warn("Plugin type 'link' is deprecated, avoid loading");
    std::lock_guard lk(pluginStatesLock_);
    printPluginsState();
    return Ok();
  }
  if (conf->meta->load != "builtin") return ErrUnsupportedPluginLoadType();
  if (auto r = loadBuiltinPlugin(path, *conf); !r) {
    log::Err("Unable to load plugin {}: {}", conf->name, r.error().message());
    return Ok();
  }
  log::Debug("{} loaded", conf->name);
  std::lock_guard lk(pluginStatesLock_);
  printPluginsState();
  return Ok();
}

Result<void> Manager::loadBuiltinPlugin(const std::filesystem::path& path, const PluginConfig& conf) {
  log::Debug("Loading plugin {}", conf.name);
  auto wrapper = BuiltinPlugin::ForType(conf.meta->type, &builtins_, eventController_);
  if (!wrapper) return ErrUnsupportedPluginType();
  PluginBase& base = wrapper->link();
  base.Name = conf.name;
  base.Type = conf.meta->type;
  base.ConfigPath = path;
  base.LoadType = conf.meta->load;
  base.Config = conf.config;
  base.Environment = globalPluginEnv_;
  base.EpInfo = epConnector_;
  base.OrderingPool = orderingPool_;
  base.Renew(context_.Token());
  return loadPlugin(std::move(wrapper), conf);
}

Result<void> Manager::loadPlugin(std::unique_ptr<BuiltinPlugin> wrapper, const PluginConfig& conf) {
  std::lock_guard lk(pluginStatesLock_);
  if (auto it = pluginStates_.find(conf.name); it != pluginStates_.end()) {
    return Error(fmt::format("Conflicting plugins {} ({}) and {} ({})", it->second->name, it->second->conf.path,
                             conf.name, conf.path));
  }
  try {
    if (auto r = wrapper->load(context_); !r) return r;
  } catch (const std::exception& e) {
    return Error(fmt::format("Unable to load plugin: {}", e.what()));
  } catch (...) {
    return Error("Unable to load plugin: unknown exception");
  }
  auto rec = std::make_shared<Record>();
  rec->isBpf = conf.meta->is_bpf;
  rec->conf = conf;
  rec->name = conf.name;
  rec->plugin = std::move(wrapper);
  if (rec->plugin->IsProcessor()) {
    log::Debug("New processor plugin: {}", rec->name);
    addProcessor(rec);
  }
  pluginStates_[conf.name] = rec;
  return Ok();
}

void Manager::addProcessor(const RecordPtr& rec) {
  std::lock_guard lk(processorPluginsLock_);
  if (std::find(processorPlugins_.begin(), processorPlugins_.end(), rec) == processorPlugins_.end()) {
    processorPlugins_.push_back(rec);
  }
}

void Manager::InitializePlugins() {
  std::lock_guard lk(pluginStatesLock_);
  std::vector<PluginType> names;
  for (const auto& [name, rec] : pluginStates_) names.push_back(name);
  std::sort(names.begin(), names.end());
  log::Debug("Initializing plugins: {}", fmt::join(names, ","));
  for (const auto& name : names) {
    auto r = initPlugin(*pluginStates_.at(name));
    if (!r && !r.error().Is(ErrPluginBpfFallbackLoaded())) {
      log::Err("Unable to init plug {}: {}, removing one", name, r.error().message());
      std::lock_guard plk(processorPluginsLock_);
      deletePlugin(name);
    }
  }
  printPluginsState();
}

Result<void> Manager::initPlugin(Record& rec) {
  log::Debug("Initializing {} plugin", rec.name);
  auto r = rec.plugin->init(context_);
  rec.state = PluginState::Initialized;
  if (r) rec.state = PluginState::Inactive;
  if (!r && r.error().Is(ErrPluginBpfFallbackLoaded())) rec.isBpf = false;
  return r;
}

Result<void> Manager::InitializePlugin(const PluginType& type) {
  std::lock_guard lk(pluginStatesLock_);
  auto it = pluginStates_.find(type);
  if (it == pluginStates_.end()) return ErrPluginNotFound();
  auto r = initPlugin(*it->second);
  if (!r && !r.error().Is(ErrPluginBpfFallbackLoaded())) {
    log::Err("Unable to init plug {}: {}, removing one", type, r.error().message());
    std::lock_guard plk(processorPluginsLock_);
    deletePlugin(type);
  }
  return r;
}

void Manager::StartPlugins() {
  log::Info("Starting plugins");
  std::lock_guard lk(pluginStatesLock_);
  std::vector<PluginType> order;
  if (pluginStates_.count("procmon")) order.push_back("procmon");
  for (const auto& [name, rec] : pluginStates_) {
    if (name != "procmon") order.push_back(name);
  }
  for (const auto& name : order) {
    auto it = pluginStates_.find(name);
    if (it == pluginStates_.end()) continue;
    if (auto r = startPlugin(it->second); !r) {
      log::Err("Unable to start plug {}: {}, removing one", name, r.error().message());
      std::lock_guard plk(processorPluginsLock_);
      deletePlugin(name);
    } else if (name != "procmon") {
      log::Success("Plugin {} started", name);
    }
  }
  printPluginsState();
}

Result<void> Manager::startPlugin(const RecordPtr& rec) {
  rec->lastStart = std::chrono::system_clock::now();
  rec->started = true;
  rec->starts += 1;
  log::Debug("Starting {}, start no: {}", rec->name, rec->starts);
  auto done = rec->plugin->start(context_);
  if (MaybeError err = done->GetError()) {
    log::Err("Plugin {} exited immediately with error: {}", rec->name, err->message());
    return *err;
  }
  rec->state = PluginState::Active;
  // A restarted processor is offered events again.
  if (rec->plugin->IsProcessor()) addProcessor(rec);
  Watch(rec, std::move(done));
  return Ok();
}

void Manager::Watch(RecordPtr rec, std::shared_ptr<DeferredError> done) {
  std::lock_guard lk(watchers_mu_);
  std::erase_if(watchers_, [](std::jthread& t) { return !t.joinable(); });
  watchers_.emplace_back([this, rec = std::move(rec), done = std::move(done)](std::stop_token stop) {
    std::optional<MaybeError> outcome;
    while (!stop.stop_requested() && !outcome) outcome = done->WaitErrorFor(std::chrono::milliseconds(200));
    if (!outcome || !*outcome) return;  // stopped, or the run ended normally
    const Error err = **outcome;
    log::Err("Plugin {} exited with error: {}", rec->name, err.message());
    if (const PanicError* panic = err.As<PanicError>()) {
      onPluginPanicked(rec, *panic);
      return;
    }
    std::unique_lock lk(pluginStatesLock_);
    auto it = pluginStates_.find(rec->name);
    if (it == pluginStates_.end() || it->second != rec) return;  // already gone
    (void)exitPlugin(*rec);
    std::lock_guard plk(processorPluginsLock_);
    deletePlugin(rec->name);
  });
}

void Manager::onPluginPanicked(const RecordPtr& rec, PanicError panic) {
  std::lock_guard lk(pluginStatesLock_);
  auto it = pluginStates_.find(rec->name);
  if (it == pluginStates_.end() || it->second != rec) return;  // removed meanwhile
  panic.Message = fmt::format("Detected {} panic due initialized run", rec->name);
  log::Warn("{}", panic.Message);
  HandlePanic(panic);
  if (rec->conf.meta && rec->conf.meta->ShouldRestart()) {
    rec->state = PluginState::Inactive;
    if (auto r = restartPlugin(rec); !r) {
      log::Warn("Unable to restart plugin: {}, removing one", r.error().message());
      std::lock_guard plk(processorPluginsLock_);
      deletePlugin(rec->name);
    }
    return;
  }
  log::Err("{} plugin panicked, but restart on panic is disabled, removing one", rec->name);
  std::lock_guard plk(processorPluginsLock_);
  deletePlugin(rec->name);
}

Result<void> Manager::restartPlugin(const RecordPtr& rec) {
  log::Info("Restarting {}", rec->name);
  if (rec->state == PluginState::Unloaded) return Error("Plugin unloaded");
  const auto since = std::chrono::system_clock::now() - rec->lastStart;
  if (since >= std::chrono::seconds(5) || rec->starts <= 5) {
    (void)exitPlugin(*rec);
    (void)initPlugin(*rec);
    (void)startPlugin(rec);
    return Ok();
  }
  return Error("Restart cooldown is not reached");
}

Result<void> Manager::StartPlugin(const PluginType& type) {
  log::Info("Starting plugins");
  std::lock_guard lk(pluginStatesLock_);
  auto it = pluginStates_.find(type);
  if (it == pluginStates_.end()) return ErrPluginNotFound();
  return startPlugin(it->second);
}

Result<void> Manager::RestartPlugin(const PluginType& type) {
  log::Info("Starting plugins");
  std::lock_guard lk(pluginStatesLock_);
  auto it = pluginStates_.find(type);
  if (it == pluginStates_.end()) return ErrPluginNotFound();
  return restartPlugin(it->second);
}

Result<void> Manager::exitPlugin(Record& rec) {
  log::Info("Exiting {} plug", rec.name);
  rec.state = PluginState::Inactive;
  auto r = rec.plugin->exit(context_);
  std::lock_guard plk(processorPluginsLock_);
  std::erase_if(processorPlugins_, [&](const RecordPtr& p) { return p.get() == &rec; });
  return r;
}

Result<void> Manager::ExitPlugin(const PluginType& type) {
  std::lock_guard lk(pluginStatesLock_);
  auto it = pluginStates_.find(type);
  if (it == pluginStates_.end()) return Error(fmt::format("Plugin {} not found", type));
  log::Info("Stopping plugin {}", type);
  return exitPlugin(*it->second);
}

void Manager::ExitPlugins() {
  log::Info("Exiting plugins");
  std::lock_guard lk(pluginStatesLock_);
  struct Exit {
    std::string name;
    std::future<void> done;
  };
  std::vector<Exit> exits;
  for (auto& [name, rec] : pluginStates_) {
    if (rec->state != PluginState::Active) {
      log::Debug("Skipping inactive plugin {}", name);
      continue;
    }
    // A thread of its own, detached, so a plugin that never returns from its
    // exit cannot hold the agent's stop past the time limit.
    std::packaged_task<void()> task([this, rec] {
      log::Debug("Sending exit signal to plugin {}", rec->name);
      if (auto r = exitPlugin(*rec); !r) log::Err("Plugin {} exited with error: {}", rec->name, r.error().message());
    });
    exits.push_back({name, task.get_future()});
    std::thread(std::move(task)).detach();
  }
  log::Debug("Waiting for plugins to exit");
  const auto deadline = std::chrono::steady_clock::now() + options_.ExitTimeout;
  for (auto& e : exits) {
    if (e.done.wait_until(deadline) != std::future_status::ready) {
      log::Err("Plugin {} exited with error: {}", e.name, "exit timed out");
    }
  }
  log::Debug("Stopping plugins work pool");
  workPool_->Stop();
  log::Info("Plugins exited");
  std::lock_guard flk(finished_mu_);
  finished_ = true;
  finished_cv_.notify_all();
}

void Manager::DeletePlugin(const PluginType& type) {
  std::lock_guard lk(pluginStatesLock_);
  std::lock_guard plk(processorPluginsLock_);
  deletePlugin(type);
}

void Manager::deletePlugin(const PluginType& type) {
  auto it = pluginStates_.find(type);
  if (it == pluginStates_.end()) return;
  std::erase(processorPlugins_, it->second);
  pluginStates_.erase(it);
}

void Manager::UnloadPlugins() {
  if (context_.Runtime.DisablePlugins) {
    log::Warn("All plugins are disabled, unloading skipped");
    return;
  }
  std::lock_guard lk(pluginStatesLock_);
  for (auto& [name, rec] : pluginStates_) {
    (void)rec->plugin->unload(context_);
    rec->state = PluginState::Unloaded;
  }
  pluginStates_.clear();
}

void Manager::Wait() {
  workPool_->Wait();
  std::unique_lock lk(finished_mu_);
  finished_cv_.wait(lk, [&] { return finished_; });
}

EventProcessingResult Manager::ProcessEvent(EndpointEvent& event) {
  std::lock_guard lk(processorPluginsLock_);
  if (eventsToProcess_.size() < kMaxQueuedEvents) eventsToProcess_.push_back(std::make_shared<EndpointEvent>(event));
  if (processorPlugins_.empty()) return {EventProcessingResult::EventNotProcessed};
  while (!eventsToProcess_.empty()) {
    auto next = eventsToProcess_.front();
    eventsToProcess_.pop_front();
    for (const auto& rec : processorPlugins_) {
      if (rec->state != PluginState::Active || !rec->plugin->IsProcessor()) continue;
      auto r = rec->plugin->ProcessEvent(*next);
      if (!r) {
        log::Warn("{} can't process process event: {}", rec->name, r.error().message());
        continue;
      }
      if (r->bits == EventProcessingResult::EventProcessed) break;
      return *r;
    }
  }
  return {EventProcessingResult::EventProcessed};
}

void Manager::printPluginsState() {
  for (const auto& [name, rec] : pluginStates_) log::Debug("{}: {}", name, PluginStateText(rec->state));
  std::vector<std::string> names;
  {
    std::lock_guard plk(processorPluginsLock_);
    for (const auto& rec : processorPlugins_) names.push_back(rec->name);
  }
  log::Debug("Event processors: [{}]", fmt::join(names, " "));
  for (const auto& name : names) {
    auto it = pluginStates_.find(name);
    if (it != pluginStates_.end()) log::Debug("{}: {}", name, PluginStateText(it->second->state));
  }
}

std::map<PluginType, PluginState> Manager::States() {
  std::lock_guard lk(pluginStatesLock_);
  std::map<PluginType, PluginState> out;
  for (const auto& [name, rec] : pluginStates_) out[name] = rec->state;
  return out;
}

size_t Manager::ProcessorCount() {
  std::lock_guard lk(processorPluginsLock_);
  return processorPlugins_.size();
}

size_t Manager::QueuedEvents() {
  std::lock_guard lk(processorPluginsLock_);
  return eventsToProcess_.size();
}

int Manager::Starts(const PluginType& type) {
  std::lock_guard lk(pluginStatesLock_);
  auto it = pluginStates_.find(type);
  return it == pluginStates_.end() ? -1 : it->second->starts;
}

// ---- switches, commands and the status listing ----

Result<void> Manager::UpdateLoadedPlugins(const PluginType& type, bool enable) {
  if (type == "all") {
    for (const auto& t : AllPluginTypes()) (void)UpdateLoadedPlugins(t, enable);
    return Ok();
  }
  const bool active = IsActive(type);
  if (enable && !active) {
    bool have = false;
    {
      std::lock_guard lk(pluginStatesLock_);
      have = pluginStates_.count(type) != 0;
    }
    if (!have) {
      if (auto r = LoadPlugin(type); !r) {
        log::Warn("{} plugin not loaded: {}", type, r.error().message());
        return r;
      }
      log::Debug("{} plugin loaded", type);
    }
    if (auto r = InitializePlugin(type); !r) {
      log::Warn("{} plugin not initialized: {}", type, r.error().message());
      return r;
    }
    log::Debug("{} plugin initialized", type);
    if (auto r = StartPlugin(type); !r) {
      log::Warn("{} plugin not started: {}", type, r.error().message());
      return r;
    }
    log::Debug("{} plugin started", type);
    return Ok();
  }
  if (!enable && active) {
    if (auto r = ExitPlugin(type); !r) return r;
    DeletePlugin(type);
  }
  return Ok();
}

void Manager::UpdateEventStatus(int32_t event_type, bool enable) {
  const PluginType owner = EventTypeToPlugin(event_type);
  if (owner.empty()) return;
  std::vector<PluginType> targets = owner == "all" ? AllPluginTypes() : std::vector<PluginType>{owner};
  for (const auto& t : targets) {
    plugin::Command cmd;
    cmd.Name = enable ? "enable-event" : "disable-event";
    cmd.Data = nlohmann::json{{"event", event_type}};
    (void)Command(t, cmd);
  }
}

ResultOrError Manager::Command(const PluginType& type, const plugin::Command& cmd) {
  std::shared_ptr<Record> rec;
  {
    std::lock_guard lk(pluginStatesLock_);
    auto it = pluginStates_.find(type);
    if (it == pluginStates_.end()) return ResultOrError{{}, ErrPluginNotFound()};
    rec = it->second;
  }
  // The command runs outside the table mutex so a slow plugin holds no one else up.
  return rec->plugin->command(cmd);
}

ResultOrError Manager::commandLocked(const PluginType& type, const plugin::Command& cmd) {
  auto it = pluginStates_.find(type);
  if (it == pluginStates_.end()) return ResultOrError{{}, ErrPluginNotFound()};
  return it->second->plugin->command(cmd);
}

bool Manager::IsActive(const PluginType& type) {
  std::lock_guard lk(pluginStatesLock_);
  auto it = pluginStates_.find(type);
  return it != pluginStates_.end() && it->second->state == PluginState::Active;
}

std::vector<PluginType> Manager::EnumerateWithState(PluginState state) {
  std::lock_guard lk(pluginStatesLock_);
  std::vector<PluginType> out;
  for (const auto& [name, rec] : pluginStates_) {
    if (rec->state == state) out.push_back(name);
  }
  return out;
}

proto::PluginStatus Manager::apiPluginStatusAdapter(const Record& rec, int brief) {
  proto::PluginStatus st;
  if (rec.isBpf) {
    auto p = rec.plugin->link().plugin;
    if (IBPFClient* bpf = p ? p->AsBPFPlugin() : nullptr) {
      auto* out = st.mutable_bpf_status();
      for (auto& probe : bpf->GetProbeStatus()) *out->add_probes() = probe;
      for (auto& [id, es] : bpf->GetEventStatus()) (*out->mutable_event_status())[static_cast<int32_t>(id)] = es;
    }
  }
  st.set_name(rec.name);
  st.set_state(static_cast<proto::PluginState>(rec.state));
  if (rec.started) {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(rec.lastStart.time_since_epoch()).count();
    st.mutable_last_start()->set_seconds(ns / 1000000000);
    st.mutable_last_start()->set_nanos(static_cast<int32_t>(ns % 1000000000));
  } else {
    // The zero time: 0001-01-01T00:00:00Z.
    st.mutable_last_start()->set_seconds(-62135596800);
  }
  st.set_n_starts(rec.starts);
  st.set_type(rec.conf.meta ? rec.conf.meta->type : "");
  if (rec.state == PluginState::Active && brief == 0) {
    plugin::Command cmd;
    cmd.Name = "status";
    ResultOrError r = commandLocked(rec.name, cmd);
    if (!r.HasError() && r.HasResult()) {
      if (rec.name == "procmon") {
        if (auto* v = std::any_cast<proto::ProcmonPluginStatus>(&r.Value)) *st.mutable_procmon_status() = *v;
      } else if (rec.name == "zoral") {
        if (auto* v = std::any_cast<proto::ZoralPluginStatus>(&r.Value)) *st.mutable_zoral_status() = *v;
      } else if (rec.name == "fswatch") {
        if (auto* v = std::any_cast<proto::FswatchPluginStatus>(&r.Value)) *st.mutable_fswatch_status() = *v;
      }
    }
  }
  return st;
}

std::vector<proto::PluginStatus> Manager::ListPlugins(int brief) {
  std::lock_guard lk(pluginStatesLock_);
  std::map<std::string, proto::PluginStatus> out;
  for (const auto& [name, rec] : pluginStates_) out[name] = apiPluginStatusAdapter(*rec, brief);
  std::error_code ec;
  const std::filesystem::path dir = context_.Runtime.PluginsDir;
  auto it = std::filesystem::recursive_directory_iterator(
      dir, std::filesystem::directory_options::skip_permission_denied, ec);
  for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string base = it->path().filename().string();
    if (base.size() <= 10 || !base.ends_with("_config.yml")) continue;
    std::error_code fec;
    if (!it->is_regular_file(fec)) continue;
    auto text = ReadWhole(it->path());
    if (!text) {
      log::Err("Unable to open plugin config ({}): {}", it->path().string(), text.error().message());
      continue;
    }
    auto conf = ParsePluginConfig(*text);
    if (!conf) {
      log::Err("Unable to load plugin {} config: {}", it->path().string(), conf.error().message());
      continue;
    }
    if (!conf->meta) {
      log::Err("Loading plugin without metadata prohibited");
      continue;
    }
    bool excluded = false;
    for (const auto& ex : context_.Runtime.ExcludePlugins) excluded = excluded || ex == conf->name || ex == "all";
    if (excluded) {
      out.erase(conf->name);
      continue;
    }
    if (!out.count(conf->name)) {
      proto::PluginStatus st;
      st.set_name(conf->name);
      st.set_state(proto::PLUGIN_STATE_INACTIVE);
      st.set_type(conf->meta->type);
      out[conf->name] = st;
    }
  }
  std::vector<proto::PluginStatus> list;
  for (auto& [name, st] : out) list.push_back(std::move(st));
  return list;
}

}  // namespace travik::plugin
