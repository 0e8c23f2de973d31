// agent.cc — start-up, run and stop of the agent.
#include "edr/service/agent.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "build_info.h"
#include "edr/core/log.h"
#include "edr/core/log_output.h"
#include "edr/core/run_identity.h"
#include "edr/filters/builtin_filters.h"
#include "edr/pipeline/management_clients.h"
#include "edr/pipeline/upload_queue.h"
#include "edr/plugins/agent_sensors.h"
#include "edr/state/state_watcher.h"
#include "edr/state/system_state.h"
#include "edr/service/apply_config.h"
#include "edr/service/local_address.h"
#include "edr/service/max_procs.h"
#include "edr/service/panic_event.h"
#include "edr/service/start_figures.h"
#include "edr/version.h"

namespace travik {
namespace {

class DiskQueueLog final : public DiskQueueLogger {
 public:
  void Log(int level, std::string_view text) override {
    if (level == 0) log::Debug("[dq] {}", text);
    if (level == 1) log::Info("[dq] {}", text);
    if (level == 2) log::Err("[dq] {}", text);
  }
};

std::string CommandLine(const std::filesystem::path& proc) {
  std::ifstream in(proc / "self/cmdline", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  while (!s.empty() && s.back() == '\0') s.pop_back();
  for (char& c : s) c = c == '\0' ? ' ' : c;
  return s;
}

std::string SignalText(int sig) {
  const char* d = strsignal(sig);
  std::string s = d ? d : "unknown signal";
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

sigset_t CatchableSignals() {
  sigset_t set;
  sigfillset(&set);
  sigdelset(&set, SIGKILL);
  sigdelset(&set, SIGSTOP);
  // Faults of the process itself must keep their default action.
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) sigdelset(&set, s);
  // The C library's thread cancellation and timer signals.
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigdelset(&set, s);
  return set;
}

}  // namespace

void BlockSignals() {
  sigset_t set = CatchableSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

EndpointAgent::EndpointAgent(Context& core, AgentOptions options)
    : core_(core), options_(std::move(options)), edrContext_(core) {}

EndpointAgent::~EndpointAgent() {
  if (localCommands_) localCommands_->OnTerminate();
  signals_.request_stop();
}

Result<void> EndpointAgent::Run() {
  // The log file first, so that a start-up failure (a configuration that does
  // not verify, say) is in it too and not only on a terminal nobody watches.
  StartAgentLog();
  if (auto r = LoadIdentityAndConfig(); !r) return r;
  if (auto r = PrepareHost(); !r) return r;
  LogWhoIsRunning();
  WatchOwnWorkers();
  LoadBuiltinFilters();
  if (core_.SystemStateModel) (void)core_.SystemStateModel->ReloadMounts();
  signals_ = std::jthread([this](std::stop_token stop) { SignalLoop(stop); });
  if (auto r = ConnectClients(core_, edrContext_); !r) return r.error();
  if (auto r = StartEventPipeline(); !r) return r;
  LoadStoredFilter();
  StartStateWatcher();
  StartPlugins();
  std::unique_lock lk(finished_mu_);
  finished_cv_.wait(lk, [&] { return finished_; });
  return Ok();
}

// The machine id, then the verified configuration: without one the agent cannot run.
Result<void> EndpointAgent::LoadIdentityAndConfig() {
  if (auto r = edrContext_.initMachineId(core_.Runtime.MachineIdPath); !r) return r;
  if (auto r = core_.Config.Load(core_.Runtime.ConfigPath, core_.Runtime.ConfigSignPath, options_.CodeSignCert); !r) {
    log::Fatal("Error starting {}: {}", build::kProduct, r.error().message());
  }
  (void)core_.Run.Flags.IsSetNamed("Agent debugging", RunModeFlags::kEvents);
  if (core_.SystemStateModel) {
    core_.SystemStateModel->SetDebugMode(core_.Run.Flags.IsSetNamed("System state debugging", RunModeFlags::kSystem));
  }
  return Ok();
}

void EndpointAgent::StartAgentLog() { log::SetGlobalLogger(NewAgentLogger(core_.Runtime.Log), true); }

// The working directory and the agent's share of the processors.
Result<void> EndpointAgent::PrepareHost() {
  std::error_code ec;
  std::filesystem::create_directories(core_.Runtime.WorkingDir, ec);
  if (ec) return Error("mkdir " + core_.Runtime.WorkingDir + ": " + ec.message());
  if (auto limited = LimitProcessors(core_.Runtime.MaxProcs, options_.Paths.proc); !limited) {
    log::Warn("Unable to limit processors to {}: {}", core_.Runtime.MaxProcs, limited.error().message());
  }
  return Ok();
}

void EndpointAgent::LogWhoIsRunning() {
  auto config = core_.Config.Current();
  log::Info("Loaded runtime options");
  log::Info("Boot ID: {}", BootId());
  log::Info("Run ID: {}", RunId());
  log::Info("Boot time: {}", BootTime());
  if (core_.SystemStateModel) {
    auto os = core_.SystemStateModel->GetOSInfo();
    log::Info("System: {}", fmt::format("{} ({}), kernel version {}", os.system_name(), os.version_string(),
                                        os.kernel_version()));
  }
  log::Info("Command line: {}", CommandLine(options_.Paths.proc));
  log::Info("Config ID: {}", config->ConfigId);
  log::Info("\tMax procs: {}", core_.Runtime.MaxProcs);
  log::Info("\tMachine id: {}", edrContext_.GetMachineId());
  if (isStaticallyLinked()) log::Info("\tBuild type: static");
  log::Info("\tVersion: {} ({}, {})", FullVersion(BuildVersion()), VersionCode(), BuildVersion().svc_commit);
  log::Info("\tHeartbeat/Meta version: {}", edrContext_.Version);
  log::Info("\tServer host: {}", config->HttpHost);
  log::Info("\tServer address: {}", config->ServerHost);
}

// Panics of the agent's own workers become error events.
void EndpointAgent::WatchOwnWorkers() {
  core_.Program.WorkPool->SetPanicHandler(PanicHandler{[this](const PanicError& p) { handlePanic(p); }});
  core_.Program.WorkPool->SetDebugMode(core_.Run.Flags.IsSetNamed("Work Pool debugging", RunModeFlags::kWorkPool));
}

void EndpointAgent::LoadBuiltinFilters() {
  log::Info("Loading builtin filters");
  static const qor::xdr::endpoint::Event kPrototype;
  filters_ = std::make_unique<filters::EventFilters>(kPrototype, *this);
  if (auto r = filters_->LoadFilterBuiltinExpressions(filters::builtinNegativeFilters, filters::FilterNegative); !r) {
    log::Warn("Loading builtin filters failed: {}", r.error().message());
  }
}

// The upload queue sized from free memory, and the events controller over it,
// running on the program pool with the agent's own events and acceptance.
Result<void> EndpointAgent::StartEventPipeline() {
  auto memFree = MemFreeBytes(options_.Paths.proc);
  if (!memFree) return memFree.error();
  const uint64_t batchSize = std::max<uint32_t>(core_.Run.BatchSize, 1);
  const FlushReservation reserved = ReserveFlushQueue(*memFree, batchSize);
  log::Info("Reserving {} (~{} batches) in flush queue", reserved.bytesPerBatch, reserved.batches);
  auto queue = UploadQueue::Make(
      {WithMaxFlushQueueLen(static_cast<int64_t>(reserved.capacity)),
       WithDiskWriteBound(std::chrono::milliseconds(core_.Run.DiskWriteBoundMs)),
       WithDiskQueueOptions({LimitSize(core_.Run.MaxDiskCacheSize * 1048576),
                             WithLogger(std::make_shared<DiskQueueLog>()), InvalidateCache(true)})});
  if (!queue) return queue.error();
  std::vector<Controller::Option> opts = {Controller::WithDiskUploadQueue(std::move(*queue)),
                                          Controller::WithName("agent_event_controller"),
                                          Controller::WithBatchSize(static_cast<int64_t>(batchSize))};
  if (core_.Run.RecordOnly) opts.push_back(Controller::WithoutEventSender(true));
  auto controller = Controller::NewController(core_, EndpointInfoView(), opts);
  if (!controller) return controller.error();
  eventController_ = *controller;
  provider_.ConnectToController(eventController_.get());
  eventController_->SetDebugMode(core_.Run.Flags.IsSetNamed("Events debugging", RunModeFlags::kEvents));
  eventController_->OnEvent = [this](EndpointEvent& e) {
    return EventProcessingResult{filters_->OnEvent(e)};
  };
  if (auto t = core_.Program.WorkPool->StartWorker(eventController_); !t) return t.error();
  return Ok();
}

// The management server's filter file as it was last stored.
void EndpointAgent::LoadStoredFilter() {
  if (auto r = filters_->reloadExternalFilter(std::filesystem::path(core_.Runtime.FiltersDir) / "evfilter.kql"); !r) {
    log::Warn("Loading filters failed: {}", r.error().message());
  }
}

void EndpointAgent::StartStateWatcher() {
  if (!core_.SystemStateModel) return;
  auto watcher = std::make_shared<StateWatcher>(core_.SystemStateModel, true, true);
  watcher->SetDebugMode(core_.Run.Flags.IsSetNamed("System state tracker debugging", RunModeFlags::kSystem));
  (void)core_.Program.WorkPool->StartScheduledWorker(watcher, std::chrono::seconds(5));
}

// The plugins load, the control socket serves from then on, and the plugins run.
void EndpointAgent::StartPlugins() {
  pluginManager_ = std::make_unique<plugin::Manager>(core_, eventController_.get(), EndpointInfoView(),
                                                     AgentSensors(), plugin::Manager::Options{});
  pluginManager_->PanicHandler.OnPanic = [this](const PanicError& p) { handlePanic(p); };
  log::Info("Event processor callback was set");
  eventController_->SetEventProcessors(
      [this](EndpointEvent& e) { return pluginManager_->ProcessEvent(e); });
  (void)pluginManager_->LoadPlugins();
  localCommands_ = std::make_unique<ctlserver::LocalCommandsWorker>(*this);
  controlSocketBound_ = localCommands_->ListenAndServeLocal(options_.Paths.control_socket).ok();
  pluginManager_->InitializePlugins();
  pluginManager_->StartPlugins();
}

// A clean stop leaves no socket file behind; only a socket is removed, never a
// file someone else put there since.
void EndpointAgent::StopControlSocket() {
  if (!localCommands_) return;
  localCommands_->OnTerminate();
  if (!controlSocketBound_) return;
  struct stat st {};
  const auto& path = options_.Paths.control_socket;
  if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && ::unlink(path.c_str()) != 0) {
    log::Warn("Unable to remove the control socket {}: {}", path.string(), std::strerror(errno));
  }
}

std::shared_ptr<const EndpointInfo> EndpointAgent::EndpointInfoView() {
  // The agent context lives as long as the agent; nothing owns it through this pointer.
  return std::shared_ptr<const EndpointInfo>(std::shared_ptr<void>(), &edrContext_);
}

void EndpointAgent::SignalLoop(std::stop_token stop) {
  const sigset_t set = CatchableSignals();
  while (!stop.stop_requested()) {
    timespec wait{0, 200 * 1000 * 1000};
    siginfo_t info{};
    const int sig = sigtimedwait(&set, &info, &wait);
    if (sig > 0) signalHandler(sig);
  }
}

void EndpointAgent::signalHandler(int sig) {
  if (sig == SIGTERM || sig == SIGINT) {
    log::Warn("Got {} signal", SignalText(sig));
    Stop();
    return;
  }
  if (sig == SIGABRT) {
    const std::string stack = CaptureStackTrace();
    (void)!::write(STDERR_FILENO, stack.data(), stack.size());
    log::Fatal("Got unexpected {} signal", SignalText(sig));
  }
  // Every other signal is taken and ignored.
}

void EndpointAgent::Stop() {
  // A terminal's Ctrl-C and a service manager's SIGTERM may both arrive; the
  // stop runs once.
  if (stopping_.exchange(true)) {
    log::Info("{} is already stopping", build::kProduct);
    return;
  }
  log::Info("Stopping {}", build::kProduct);
  core_.Program.WorkPool->Stop();
  if (pluginManager_) {
    log::Info("Exiting plugins");
    pluginManager_->ExitPlugins();
    log::Info("Unloading plugins");
    pluginManager_->UnloadPlugins();
  }
  log::Debug("Plugin manager exiting");
  if (pluginManager_) pluginManager_->Wait();
  log::Debug("Core context workpool exiting");
  core_.Program.WorkPool->Wait();
  StopControlSocket();
  log::Info("Stop complete");
  std::lock_guard lk(finished_mu_);
  finished_ = true;
  finished_cv_.notify_all();
}

void EndpointAgent::handlePanic(const PanicError& err) {
  log::Err("{}\nStacktrace:\n{}", err.Message, err.StackTrace);
  auto event = MakeAgentErrorEvent(edrContext_, err);
  if (!event) {
    log::Err("Unable to make agent error event: {}", event.error().message());
    return;
  }
  // Through the agent's own provider, so it passes acceptance like any event.
  (void)provider_.PostEvent(std::make_unique<EndpointEvent>(std::move(*event)));
}

int64_t EndpointAgent::OwnProcessId() const { return ::getpid(); }

void EndpointAgent::PrintEventWithFilter(const google::protobuf::Message& event,
                                         filters::EventProcessingResult result, std::string_view mark) {
  if (const auto* e = dynamic_cast<const EndpointEvent*>(&event)) {
    travik::PrintEventWithFilter(*e, EventProcessingResult{result}, mark);
  }
}

proto::StatusCommandResult EndpointAgent::GetStatus() {
  proto::StatusCommandResult out;
  auto* agent = out.mutable_agent_status();
  auto clients = core_.Clients();
  proto::ConnectionState cs = proto::CONNECTING;
  if (clients && clients->Conn) {
    cs = ConnectionStatusOf(clients->Conn->GetState(false));
    agent->set_remote_address(clients->RemoteAddress);
    agent->set_local_address(LocalAddressFor(clients->RemoteAddress, options_.Paths.proc));
  }
  agent->set_connection_status(cs);
  if (core_.SystemStateModel) {
    auto os = core_.SystemStateModel->GetOSInfo();
    out.mutable_os()->set_system_name(os.system_name());
    out.mutable_os()->set_version_string(os.version_string());
    out.mutable_os()->set_kernel_version(os.kernel_version());
  }
  out.set_process_id(static_cast<uint32_t>(::getpid()));
  out.set_edr_version(GetFullVersion());
  if (eventController_) *agent->mutable_event_controller_status() = eventController_->GetStats();
  if (pluginManager_) {
    for (auto& p : pluginManager_->ListPlugins(0)) *out.add_plugins() = std::move(p);
  }
  out.set_appliance_id(core_.GetCertName());
  out.set_machine_id(edrContext_.GetMachineId());
  out.mutable_config()->set_server_host(core_.Config.Current()->ServerHost);
  return out;
}

Result<void> EndpointAgent::LocalConfigUpdate(const std::string& config_path, const std::string& signature_path) {
  // One apply at a time: two could otherwise leave one's configuration beside
  // the other's signature.
  std::lock_guard lk(configApplyMu_);
  auto applied = ApplyConfigFiles(config_path, signature_path,
                                  {core_.Runtime.ConfigPath, core_.Runtime.ConfigSignPath}, options_.CodeSignCert);
  if (!applied) return applied.error();
  // In force only once both files are in place, so a restart keeps it.
  core_.Config.Replace(std::make_shared<const Config>(std::move(*applied)));
  log::Info("Applied new local config, id: {}", core_.Config.Current()->ConfigId);
  return Ok();
}

Result<void> EndpointAgent::WakeAgentUpdate() { return Error("Agent updates are not available in this build"); }

Result<void> EndpointAgent::SetNetworkIsolation(bool) { return Error("Isolation is not supported"); }

void EndpointAgent::UpdateEventStatus(int32_t event_type, bool enable) {
  if (pluginManager_) pluginManager_->UpdateEventStatus(event_type, enable);
}

Result<void> EndpointAgent::UpdateLoadedPlugins(const std::string& name, bool enable) {
  if (!pluginManager_) return Error("Plugins unavailable");
  return pluginManager_->UpdateLoadedPlugins(name, enable);
}

}  // namespace travik
