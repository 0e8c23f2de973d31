// plugin.cc — lifecycle, event and command faces of the engine link.
#include "edr/plugins/zoral/plugin.h"

#include "edr/core/agent_errors.h"
#include "edr/core/log.h"
#include "qor/xdr/endpoint/linux/linux.pb.h"

namespace travik::zoral {

std::shared_ptr<ZoralWorker> zoralPlugin::worker() const {
  std::lock_guard lk(mu_);
  return worker_;
}

Result<void> zoralPlugin::Initialize(plugin::Context& ctx) {
  debug_.store(ctx.DebugEnabled());
  auto config = DecodeZoralPluginConfig(ctx.Config());
  config_ = zoralPluginConfig{};
  if (!config) return config.error();
  config_ = *config;
  WorkerEnv env;
  env.Config = config_;
  // The context object lives only for this call; keep what the worker needs.
  env.Done = ctx.Done();
  env.EpInfo = ctx.EpInfo();
  env.State = ctx.SystemState();
  env.Debug = [this] { return debug_.load(); };
  env.Post = [this](std::unique_ptr<plugin::EndpointEvent> e) { return provider_.PostEvent(std::move(e)); };
  env.Accepting = [this] { return provider_.Accepting(); };
  auto worker = NewZoralWorker(std::move(env), options_);
  if (!worker) return worker.error();
  std::lock_guard lk(mu_);
  worker_ = std::move(*worker);
  task_.reset();
  return Ok();
}

std::shared_ptr<DeferredError> zoralPlugin::Start(plugin::Context& ctx) {
  auto done = std::make_shared<DeferredError>();
  auto w = worker();
  if (!w) {
    done->ImmediateError(Error("plugin is not inited"));
    return done;
  }
  if (auto c = w->ConnectToZoral(config_.UnixPath); !c) {
    done->ImmediateError(c.error());
    return done;
  }
  log::Debug("Zoral connected, starting scheduled task");
  auto task = ctx.WorkPool()->StartScheduledWorkerFlags(w, options_.CyclePeriod, kWorkerNoFlags);
  if (!task) {
    done->ImmediateError(task.error());
    return done;
  }
  {
    std::lock_guard lk(mu_);
    task_ = *task;
  }
  // The first cycle runs at once.
  (void)(*task)->WakeUp(std::chrono::seconds(5));
  return (*task)->Done();
}

Result<void> zoralPlugin::Exit(plugin::Context&) {
  log::Info("Exit was called, terminating zoral task");
  std::shared_ptr<Task> task;
  std::shared_ptr<ZoralWorker> w;
  {
    std::lock_guard lk(mu_);
    task = std::move(task_);
    w = worker_;
  }
  if (task) {
    task->Terminate();
  } else if (w) {
    // Start failed or never ran: an engine started at initialisation is still ours to stop.
    w->OnTerminate();
  }
  return Ok();
}

Result<void> zoralPlugin::ConnectToController(EventController* controller) {
  log::Info("ZORAL connected to controller");
  provider_.ConnectToController(controller);
  return Ok();
}

Result<EventProcessingResult> zoralPlugin::ProcessEvent(plugin::EndpointEvent& event) {
  auto w = worker();
  Result<void> sent = w ? w->SendEventToZoral(event) : Result<void>(ZoralNotConnected());
  if (!sent) {
    if (!IsIgnorable(sent.error())) log::Err("Failed to send event to zoral: {}", sent.error().message());
    return EventProcessingResult{EventProcessingResult::EventNotProcessed};
  }
  if (debug_.load()) {
    const auto type = event.event_type();
    log::Debug("ZORAL processed event: {} ({})",
               qor::xdr::endpoint::linux::EventType_Name(static_cast<qor::xdr::endpoint::linux::EventType>(type)),
               type);
  }
  return EventProcessingResult{EventProcessingResult::EventProcessed};
}

ResultOrError zoralPlugin::DoCommand(const plugin::Command& command) {
  if (command.Name != "status") return ResultOrError{{}, Error("Unsupported command")};
  auto w = worker();
  if (!w) return ResultOrError{{}, ZoralNotConnected()};
  auto status = w->GetStatus();
  if (!status) return ResultOrError{{}, status.error()};
  return ResultOrError{std::move(*status), std::nullopt};
}

std::shared_ptr<plugin::ISimplePlugin> NewZoralPlugin(WorkerOptions options) {
  return std::make_shared<zoralPlugin>(options);
}

}  // namespace travik::zoral
