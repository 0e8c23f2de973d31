// zoral_worker.cc — engine process supervision, the gRPC link, event
// forwarding and report fetching.
#include "edr/plugins/zoral/zoral_worker.h"

#include <grpcpp/grpcpp.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "edr/core/agent_errors.h"
#include "edr/core/host_paths.h"
#include "edr/core/log.h"
#include "edr/pipeline/make_event.h"
#include "edr/plugins/zoral/resources.h"
#include "edr/state/system_state.h"

namespace travik::zoral {
namespace {

constexpr int kMaxReplyBytes = 20971520;  // large reports fit one reply

Error StatusError(const grpc::Status& s) {
  return Error(fmt::format("rpc error: code = {} desc = {}", static_cast<int>(s.error_code()), s.error_message()));
}

// Transport conditions that pass: the engine restarting, busy or slow.
bool Retryable(grpc::StatusCode code) {
  return code == grpc::StatusCode::UNAVAILABLE || code == grpc::StatusCode::DEADLINE_EXCEEDED ||
         code == grpc::StatusCode::RESOURCE_EXHAUSTED || code == grpc::StatusCode::CANCELLED;
}

}  // namespace

const Error& ZoralNotConnected() {
  static const Error err("ZORAL is not connected");
  return err;
}

bool isEmptyZoralReport(std::string_view report) {
  auto parsed = nlohmann::json::parse(report, nullptr, false);
  if (parsed.is_discarded()) return false;
  return parsed.is_null() || (parsed.is_array() && parsed.empty());
}

class ZoralWorker::Busy {
 public:
  explicit Busy(ZoralWorker& w) : w_(w) {
    std::lock_guard lk(w_.busy_mu_);
    ++w_.busy_;
  }
  ~Busy() {
    std::lock_guard lk(w_.busy_mu_);
    if (--w_.busy_ == 0) w_.busy_cv_.notify_all();
  }

 private:
  ZoralWorker& w_;
};

struct ZoralWorker::Call {
  Call(ZoralWorker& w, std::chrono::milliseconds timeout)
      : cancel(w.stop_.get_token(), std::function<void()>([this] { context.TryCancel(); })) {
    context.set_deadline(std::chrono::system_clock::now() + timeout);
  }
  grpc::ClientContext context;
  std::stop_callback<std::function<void()>> cancel;
};

ZoralWorker::ZoralWorker(WorkerEnv env, WorkerOptions options)
    : env_(std::move(env)),
      options_(options),
      done_link_(env_.Done, std::function<void()>([this] { stop_.request_stop(); })),
      sender_([this](std::stop_token st) { SenderLoop(st); }) {}

ZoralWorker::~ZoralWorker() {
  stop_.request_stop();
  sender_.request_stop();
  queue_cv_.notify_all();
}

Result<std::shared_ptr<ZoralWorker>> NewZoralWorker(WorkerEnv env, WorkerOptions options) {
  const zoralPluginConfig c = env.Config;
  auto worker = std::make_shared<ZoralWorker>(std::move(env), options);
  if (c.Resources) SetupZoralResources(c.ConfigDir, *c.Resources);
  if (c.RunZoral) (void)worker->StartZoral();
  return worker;
}

std::shared_ptr<ZoralWorker::Stub> ZoralWorker::Client() {
  std::lock_guard lk(client_mu_);
  return client_;
}

bool ZoralWorker::Sleep(std::chrono::milliseconds d) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lk(mu);
  return !cv.wait_for(lk, stop_.get_token(), d, [] { return false; }) && !stop_.stop_requested();
}

std::chrono::milliseconds ZoralWorker::StopGrace() const {
  if (!env_.Config.ShutdownTimeoutMs) return options_.StopGrace;
  const uint64_t ms = std::min<uint64_t>(*env_.Config.ShutdownTimeoutMs, std::chrono::milliseconds::max().count());
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(ms));
}

std::vector<std::string> ZoralWorker::EngineEnvironment() const {
  return {"PATH=" + DefaultHostPaths().program_search_path,
          fmt::format("APP_CORE.SERVER.SHUTDOWN_TIMEOUT_MS={}", StopGrace().count())};
}

Result<void> ZoralWorker::StartZoral() {
  log::Info("Starting ZORAL process");
  auto started =
      EngineProcess::Start(env_.Config.ZoralPath, {"-vvv", "-c", env_.Config.ConfigDir}, EngineEnvironment());
  if (!started) {
    log::Warn("Failed to start ZORAL: {}", started.error().message());
    return started.error();
  }
  std::lock_guard lk(process_mu_);
  process_ = std::move(*started);
  return Ok();
}

bool ZoralWorker::IsZoralAlive() {
  std::lock_guard lk(process_mu_);
  if (!process_) return true;
  auto state = process_->Check();
  if (!state) {
    log::Err("Error waiting for process: {}", state.error().message());
    return false;
  }
  if (*state == EngineProcess::Poll::kReaped) {
    log::Warn("Reaped zombie ZORAL process (PID: {})", process_->Pid());
    return false;
  }
  return true;
}

std::optional<pid_t> ZoralWorker::EnginePid() {
  std::lock_guard lk(process_mu_);
  if (!process_ || process_->Reaped()) return std::nullopt;
  return process_->Pid();
}

Result<void> ZoralWorker::PingZoral() {
  auto client = Client();
  if (!client) return ZoralNotConnected();
  Call call(*this, options_.PingTimeout);
  google::protobuf::Empty request;
  qor::xdr::zoral::ZoralResponse reply;
  grpc::Status s = client->Ping(&call.context, request, &reply);
  if (!s.ok()) return StatusError(s);
  return Ok();
}

bool ZoralWorker::IsConnected() {
  {
    std::lock_guard lk(client_mu_);
    if (unix_.empty()) return false;
  }
  return PingZoral().ok();
}

Result<void> ZoralWorker::ConnectToZoral(const std::string& path) {
  if (!IsZoralAlive()) {
    log::Warn("ZORAL exited, restarting...");
    (void)StartZoral();
  }
  bool dialled = false;
  MaybeError last;
  for (int attempt = 0; attempt < options_.ConnectAttempts; ++attempt) {
    if (!Sleep(options_.ConnectTick)) {
      log::Info("Couldn't connect to zoral in time");
      return WorkerInterruptedError();
    }
    if (!dialled) {
      // The dial returns at once; the channel connects on its first call.
      grpc::ChannelArguments args;
      args.SetMaxReceiveMessageSize(kMaxReplyBytes);
      args.SetCompressionAlgorithm(GRPC_COMPRESS_GZIP);
      // A restarted engine is found again within a second, not after the
      // library's default backoff of up to two minutes.
      args.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, 100);
      args.SetInt(GRPC_ARG_MIN_RECONNECT_BACKOFF_MS, 100);
      args.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, 1000);
      auto channel = grpc::CreateCustomChannel("unix://" + path, grpc::InsecureChannelCredentials(), args);
      if (!channel) {
        last = Error("unable to dial unix://" + path);
        if (env_.Debug()) log::Warn("Failed to connect to unix endpoint, attempt {}: {}", attempt, last->message());
        continue;
      }
      auto stub = std::shared_ptr<Stub>(qor::xdr::zoral::ZoralService::NewStub(channel));
      std::lock_guard lk(client_mu_);
      client_ = std::move(stub);
      dialled = true;
    }
    auto pinged = PingZoral();
    if (pinged) {
      last.reset();
      break;
    }
    last = pinged.error();
    if (env_.Debug()) log::Warn("Failed to ping zoral, attempt {}: {}", attempt, last->message());
  }
  if (last) {
    log::Err("Failed to connect to zoral: {}", last->message());
    return *last;
  }
  log::Info("ZORAL connection established");
  {
    std::lock_guard lk(client_mu_);
    unix_ = path;
  }
  connected_.store(true);
  queue_cv_.notify_all();
  return Ok();
}

Result<void> ZoralWorker::SendEventToZoral(const EndpointEvent& event) {
  if (!connected_.load()) return ZoralNotConnected();
  if (stop_.stop_requested()) return Error("ZORAL worker terminated");
  std::lock_guard lk(queue_mu_);
  if (queue_.size() >= options_.EventQueueCapacity) {
    Error full(fmt::format("ZORAL event queue is full ({} events)", queue_.size()));
    // One line per run of drops, not one per event.
    if (dropping_) return IgnorableError(full);
    dropping_ = true;
    return full;
  }
  dropping_ = false;
  queue_.push_back(std::make_shared<const EndpointEvent>(event));
  queue_cv_.notify_all();
  return Ok();
}

size_t ZoralWorker::QueuedEvents() {
  std::lock_guard lk(queue_mu_);
  return queue_.size();
}

Result<void> ZoralWorker::SendNow(const EndpointEvent& event, bool& retry) {
  Busy busy(*this);
  retry = false;
  auto client = Client();
  if (!client) {
    retry = true;
    return ZoralNotConnected();
  }
  qor::xdr::zoral::ProcessEventRequest request;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"  // the single-event field the engine reads
  *request.mutable_event() = event;
#pragma GCC diagnostic pop
  qor::xdr::zoral::ZoralResponse reply;
  Call call(*this, options_.EventTimeout);
  grpc::Status s = client->ProcessEvent(&call.context, request, &reply);
  if (s.ok()) return Ok();
  retry = Retryable(s.error_code());
  return StatusError(s);
}

void ZoralWorker::SenderLoop(std::stop_token stop) {
  std::chrono::milliseconds backoff{0};
  bool failing = false;
  std::unique_lock lk(queue_mu_);
  for (;;) {
    if (!queue_cv_.wait(lk, stop, [&] { return !queue_.empty() && connected_.load(); })) return;
    auto event = queue_.front();
    lk.unlock();
    bool retry = false;
    auto sent = SendNow(*event, retry);
    if (sent) {
      sent_.fetch_add(1);
      if (failing) log::Info("ZORAL accepts events again");
      failing = false;
      backoff = std::chrono::milliseconds(0);
    } else if (!retry) {
      // One event the engine refuses is dropped; the rest go on.
      log::Err("Failed to send event to zoral: {}", sent.error().message());
    } else {
      if (!failing) log::Err("Failed to send event to zoral: {}", sent.error().message());
      failing = true;
      if (stop.stop_requested() || stop_.stop_requested()) return;
      backoff = std::min(std::chrono::milliseconds(1000), std::max(std::chrono::milliseconds(50), backoff * 2));
      lk.lock();
      queue_cv_.wait_for(lk, stop, backoff, [] { return false; });
      continue;  // the same event again
    }
    lk.lock();
    queue_.pop_front();
  }
}

Result<qor::xdr::zoral::ReportsResponse> ZoralWorker::getReports(uint64_t count) {
  auto client = Client();
  if (!client) return ZoralNotConnected();
  qor::xdr::zoral::GetReportsRequest request;
  request.set_count(count);
  qor::xdr::zoral::ReportsResponse reply;
  Call call(*this, options_.ReportsTimeout);
  grpc::Status s = client->GetReports(&call.context, request, &reply);
  if (!s.ok()) return StatusError(s);
  return reply;
}

Result<proto::ZoralPluginStatus> ZoralWorker::GetStatus() {
  auto client = Client();
  if (!client) return ZoralNotConnected();
  Call call(*this, options_.InfoTimeout);
  log::Info("Querying ZORAL Info");
  qor::xdr::zoral::InfoResponse info;
  grpc::Status s = client->Info(&call.context, google::protobuf::Empty(), &info);
  if (!s.ok()) return StatusError(s);
  proto::ZoralPluginStatus status;
  auto* out = status.mutable_info();
  out->set_queued(info.queued());
  for (const auto& schema : info.schemas()) out->add_schemas(schema);
  out->set_version(info.version());
  out->set_binary_file_hash(info.binary_file_hash());
  out->set_cpu_usage(info.cpu_usage());
  out->set_memory_usage(info.memory_usage());
  return status;
}

Result<void> ZoralWorker::PostReport(const std::string& report) {
  std::optional<qor::xdr::endpoint::Process> self;
  if (env_.State) {
    auto found = env_.State->GetProcessByPid(static_cast<int32_t>(::getpid()), state::OptionCreate);
    if (found && *found) self = (*found)->EndpointProcess();
  }
  auto event = MakeEvent(*env_.EpInfo, {static_cast<qor::xdr::endpoint::linux::EventType>(kZoralReportEvent),
                                        ByteString{report}, self ? &*self : nullptr});
  if (!event) return event.error();
  if (!env_.Post) return Error("Controller is not connected");
  return env_.Post(std::make_unique<EndpointEvent>(std::move(*event)));
}

OptionalWorkResult ZoralWorker::DoWork(MessageBus&) {
  Busy busy(*this);
  std::lock_guard report_lk(report_mu_);
  // A report the engine already handed over comes before any new one.
  if (pending_report_) {
    if (auto posted = PostReport(*pending_report_); !posted) {
      log::Err("ZORAL event processing error: {}", posted.error().message());
      return WorkResult{{}, posted.error()};
    }
    pending_report_.reset();
  }
  bool linked;
  {
    std::lock_guard lk(client_mu_);
    linked = !unix_.empty();
  }
  if (!linked || !PingZoral()) {
    if (auto c = ConnectToZoral(env_.Config.UnixPath); !c) return WorkResult{{}, c.error()};
  }
  // The engine lets go of what it hands over: nothing is fetched that could
  // not be posted (the pipeline is closed while the agent stops).
  if (!env_.Accepting()) {
    log::Debug("Events are not taken now; reports wait in the engine");
    return std::nullopt;
  }
  log::Debug("Querying zoral for reports");
  auto reports = getReports(1);
  if (!reports) {
    log::Err("Failed to get zoral reports: {}", reports.error().message());
    return WorkResult{{}, reports.error()};
  }
  if (reports->reports_size() == 0) {
    log::Debug("No new reports");
    return std::nullopt;
  }
  // One report per cycle; the others wait in the engine.
  const std::string& report = reports->reports(0);
  if (isEmptyZoralReport(report)) {
    log::Debug("Empty report");
    return std::nullopt;
  }
  log::Warn("New ZORAL report");
  if (env_.Debug()) log::Warn("ZORAL report: {}", report);
  if (auto posted = PostReport(report); !posted) {
    log::Err("ZORAL event processing error: {}", posted.error().message());
    pending_report_ = report;
    return WorkResult{{}, posted.error()};
  }
  return std::nullopt;
}

void ZoralWorker::OnTerminate() {
  std::call_once(terminated_, [this] {
    // Pending calls end now instead of at their deadlines.
    stop_.request_stop();
    sender_.request_stop();
    queue_cv_.notify_all();
    {
      std::unique_lock lk(busy_mu_);
      if (!busy_cv_.wait_for(lk, options_.TerminateWait, [&] { return busy_ == 0; })) {
        log::Warn("ZORAL worker still busy after {} ms, stopping the engine anyway", options_.TerminateWait.count());
      }
    }
    if (sender_.joinable()) sender_.join();
    {
      std::lock_guard lk(queue_mu_);
      if (!queue_.empty()) log::Warn("Dropping {} events not sent to ZORAL", queue_.size());
      queue_.clear();
    }
    {
      std::unique_lock lk(report_mu_, std::try_to_lock);
      if (lk.owns_lock() && pending_report_) log::Err("Dropping a ZORAL report that could not be stored");
    }
    // The engine's gRPC server waits for connected clients as long as its shutdown grace; an
    // open channel of ours would hold the engine's exit that long after its state is written.
    {
      std::lock_guard lk(client_mu_);
      client_.reset();
    }
    std::lock_guard lk(process_mu_);
    if (process_ && !process_->Reaped()) {
      log::Info("Terminating ZORAL process");
      auto stopped = process_->Stop(StopGrace());
      if (!stopped) {
        log::Err("Unable to stop ZORAL (PID: {}): {}", process_->Pid(), stopped.error().message());
        return;
      }
      if (*stopped == EngineProcess::Stopped::kKilled) {
        log::Warn("ZORAL did not stop within {} ms, killed it", StopGrace().count());
      }
    }
    log::Info("ZORAL worker terminated");
  });
}

}  // namespace travik::zoral
