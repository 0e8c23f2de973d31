// manager.cc — the plugin table and the life of each plugin in it.
#include "edr/plugin/manager.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <future>

#include "edr/core/log.h"

namespace travik::plugin {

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

namespace {
constexpr size_t kMaxQueuedEvents = 1024;

}  // namespace

Manager::Manager(travik::Context& ctx, EventController* controller, std::shared_ptr<const EndpointInfo> connector,
                 const SensorCatalog& sensors, Options options)
    : context_(ctx),
      eventController_(controller),
      epConnector_(std::move(connector)),
      sensors_(sensors),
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
  auto text = ReadPluginFile(path);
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
  std::vector<PluginType> unconfigured;
  for (const auto& type : AllPluginTypes()) {
    auto r = LoadPlugin(type);
    if (r) continue;
    // A plugin without a file of its own is simply not wanted on this host.
    if (r.error().As<PluginNotConfigured>()) {
      unconfigured.push_back(type);
    } else if (IsPluginExcluded(r.error(), type) || r.error().Is(ErrDetectionDisabled())) {
      log::Warn("{}", r.error().message());
    } else {
      log::Err("LoadPlugin {} failed: {}", type, r.error().message());
    }
  }
  reportStrayConfigs();
  std::vector<PluginType> loaded;
  {
    std::lock_guard lk(pluginStatesLock_);
    for (const auto& type : AllPluginTypes()) {
      if (pluginStates_.count(type)) loaded.push_back(type);
    }
  }
  log::Info("Plugins loaded from {}: {}{}", context_.Runtime.PluginsDir,
            loaded.empty() ? std::string("none") : fmt::format("{}", fmt::join(loaded, ", ")),
            unconfigured.empty() ? std::string() : fmt::format(" (not configured: {})", fmt::join(unconfigured, ", ")));
  return Ok();
}

// Files that look like a plugin's configuration but that no plugin reads: a
// misspelt plugin name would otherwise leave its sensor off without a word.
void Manager::reportStrayConfigs() {
  std::error_code ec;
  std::filesystem::directory_iterator it(context_.Runtime.PluginsDir, ec);
  if (ec) return;
  for (const auto& entry : it) {
    const std::string file = entry.path().filename().string();
    for (std::string_view suffix : {"_config.yml", "_config.yaml"}) {
      if (file.size() <= suffix.size() || !file.ends_with(suffix)) continue;
      const std::string type = file.substr(0, file.size() - suffix.size());
      if (suffix == "_config.yml" && sensors_.Find(type)) continue;
      if (sensors_.Find(type)) {
        log::Err("Plugin config {} is not read: the file of plugin {} is {}", entry.path().string(), type,
                 PluginConfigPath(type).string());
      } else {
        log::Err("Plugin config {} is for an unknown plugin \"{}\"; known plugins: {}", entry.path().string(),
                 type, fmt::join(AllPluginTypes(), ", "));
      }
    }
  }
}

Result<void> Manager::LoadPlugin(const PluginType& type) {
  const auto path = PluginConfigPath(type);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec) && !ec) {
    return Error::WithDetail("open " + path.string() + ": No such file or directory", PluginNotConfigured{type});
  }
  auto text = ReadPluginFile(path);
  if (!text) return text.error();
  auto conf = ParsePluginConfig(*text);
  if (!conf) {
    log::Err("Unable to load plugin config: {}: {}", path.string(), conf.error().message());
    return Ok();
  }
  if (!conf->meta) {
    log::Err("Loading plugin without metadata prohibited: {}", path.string());
    return Ok();
  }
  if (conf->name != type) {
    const std::string where = conf->name_line > 0 ? fmt::format("{}:{}", path.string(), conf->name_line) : path.string();
    if (sensors_.Find(conf->name)) {
      log::Err("Plugin config {} names plugin \"{}\", not \"{}\": nothing loaded from it", where, conf->name, type);
    } else {
      log::Err("Plugin config {} names an unknown plugin \"{}\"; known plugins: {}", where, conf->name,
               fmt::join(AllPluginTypes(), ", "));
    }
    return Ok();
  }
  for (const auto& ex : context_.Runtime.ExcludePlugins) {
    if (ex == conf->name || ex == "all") return ErrPluginExcluded(conf->name);
  }
  if (const SensorDescriptor* sensor = sensors_.Find(conf->name); sensor && sensor->load_check) {
    if (auto allowed = sensor->load_check(*context_.Config.Current()); !allowed) return allowed.error();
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
  auto wrapper = BuiltinPlugin::ForType(conf.meta->type, &sensors_, eventController_);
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
  auto rank = [&](const PluginType& name) {
    const SensorDescriptor* sensor = sensors_.Find(name);
    return sensor ? sensor->start_rank : SensorDescriptor{}.start_rank;
  };
  std::vector<PluginType> order;
  for (const auto& [name, rec] : pluginStates_) order.push_back(name);
  std::stable_sort(order.begin(), order.end(),
                   [&](const PluginType& a, const PluginType& b) { return rank(a) < rank(b); });
  for (const auto& name : order) {
    auto it = pluginStates_.find(name);
    if (it == pluginStates_.end()) continue;
    if (auto r = startPlugin(it->second); !r) {
      log::Err("Unable to start plug {}: {}, removing one", name, r.error().message());
      std::lock_guard plk(processorPluginsLock_);
      deletePlugin(name);
    } else if (rank(name) != 0) {
      log::Success("Plugin {} started", name);
    }
  }
  printPluginsState();
  // Running without any sensor is running blind: say so where it is seen.
  std::vector<PluginType> sensing;
  for (const auto& name : order) {
    const SensorDescriptor* sensor = sensors_.Find(name);
    auto it = pluginStates_.find(name);
    if (sensor && !sensor->events.empty() && it != pluginStates_.end() && it->second->state == PluginState::Active) {
      sensing.push_back(name);
    }
  }
  if (sensing.empty()) {
    log::Err("No sensor is running: the agent records no host activity (sensor configurations are read from {})",
             context_.Runtime.PluginsDir);
  } else {
    log::Success("Sensors started: {}", fmt::join(sensing, ", "));
  }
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

}  // namespace travik::plugin
