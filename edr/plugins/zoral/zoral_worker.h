// zoral_worker.h — the link to the detection engine: starts and watches the
// engine process, keeps a gRPC client to its service, forwards events to it
// from a queue of its own, and each cycle fetches one report and posts it as
// an agent event. The engine lets go of a report once it sent it, so a report
// that could not be posted (stored) is kept and posted again before any other
// is fetched.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "edr/core/error.h"
#include "edr/core/work_pool.h"
#include "edr/plugins/zoral/config.h"
#include "edr/plugins/zoral/engine_process.h"
#include "ipc.pb.h"
#include "qor/xdr/endpoint/endpoint.pb.h"
#include "qor/xdr/zoral/zoral_service.grpc.pb.h"

namespace travik {
class EndpointInfo;
class SystemState;
}  // namespace travik

namespace travik::zoral {

using EndpointEvent = qor::xdr::endpoint::Event;

inline constexpr int64_t kZoralReportEvent = 13000;

// "ZORAL is not connected"
const Error& ZoralNotConnected();

// Limits and periods of the link; tests shorten them.
struct WorkerOptions {
  std::chrono::milliseconds CyclePeriod{10000};
  std::chrono::milliseconds ConnectTick{1000};
  int ConnectAttempts = 5;
  // Every engine call has a deadline, so neither a cycle nor a stop can hang
  // on an engine that accepts connections and never answers.
  std::chrono::milliseconds PingTimeout{3000};
  std::chrono::milliseconds EventTimeout{5000};
  std::chrono::milliseconds ReportsTimeout{10000};
  std::chrono::milliseconds InfoTimeout{5000};
  // How long the engine may take to dump its state after SIGTERM, unless the
  // configuration's `shutdown_timeout_ms` says otherwise.
  std::chrono::milliseconds StopGrace{10000};
  // How long a stop waits for a running cycle or send.
  std::chrono::milliseconds TerminateWait{30000};
  // Events waiting for the engine (while it restarts, for instance).
  size_t EventQueueCapacity = 20000;
};

// What the worker uses of its plugin.
struct WorkerEnv {
  zoralPluginConfig Config;
  std::stop_token Done;  // the plugin context's end
  std::shared_ptr<const EndpointInfo> EpInfo;
  std::shared_ptr<SystemState> State;
  std::function<bool()> Debug = [] { return false; };
  std::function<Result<void>(std::unique_ptr<EndpointEvent>)> Post;
  // Whether posted events are taken; while not, reports are left in the engine.
  std::function<bool()> Accepting = [] { return true; };
};

// True exactly when the report is JSON null or an empty JSON list.
bool isEmptyZoralReport(std::string_view report);

class ZoralWorker final : public Worker {
 public:
  ZoralWorker(WorkerEnv env, WorkerOptions options);
  ~ZoralWorker() override;
  ZoralWorker(const ZoralWorker&) = delete;
  ZoralWorker& operator=(const ZoralWorker&) = delete;

  // Worker.
  OptionalWorkResult DoWork(MessageBus& bus) override;
  std::string Name() const override { return "ZORAL worker"; }
  // Cancels pending engine calls, waits for a running cycle or send, stops the
  // engine this worker started (SIGTERM, grace period, SIGKILL).
  void OnTerminate() override;

  Result<void> StartZoral();
  // What the engine is started with: a search path and its stop budget, and
  // nothing of the agent's own environment (whose APP_* variables would
  // override the engine's settings).
  std::vector<std::string> EngineEnvironment() const;
  std::chrono::milliseconds StopGrace() const;
  // Restarts the engine if the one started here has ended, then dials `path`
  // and pings, up to the configured number of attempts one tick apart.
  Result<void> ConnectToZoral(const std::string& path);
  Result<void> PingZoral();
  bool IsZoralAlive();
  bool IsConnected();
  // Queues the event for the engine; the engine is called from the worker's
  // own sender, never on the caller's thread.
  Result<void> SendEventToZoral(const EndpointEvent& event);
  Result<qor::xdr::zoral::ReportsResponse> getReports(uint64_t count);
  Result<proto::ZoralPluginStatus> GetStatus();

  // For status and tests.
  std::optional<pid_t> EnginePid();
  size_t QueuedEvents();
  uint64_t SentEvents() const { return sent_.load(); }

 private:
  using Stub = qor::xdr::zoral::ZoralService::Stub;
  std::shared_ptr<Stub> Client();
  // A call context with `timeout` that is cancelled when the worker stops.
  struct Call;
  void SenderLoop(std::stop_token stop);
  Result<void> SendNow(const EndpointEvent& event, bool& retry);
  // Posts a fetched report as an event; the report stays pending until that succeeds.
  Result<void> PostReport(const std::string& report);
  // Waits `d`; false when the worker stops first.
  bool Sleep(std::chrono::milliseconds d);

  // Raised while a cycle or a send runs; termination waits for zero.
  class Busy;
  std::mutex busy_mu_;
  std::condition_variable busy_cv_;
  int busy_ = 0;

  WorkerEnv env_;
  WorkerOptions options_;
  std::stop_source stop_;
  std::stop_callback<std::function<void()>> done_link_;

  std::mutex client_mu_;
  std::shared_ptr<Stub> client_;  // replaced whole by every dial
  std::string unix_;
  std::atomic<bool> connected_{false};

  std::mutex process_mu_;
  std::unique_ptr<EngineProcess> process_;

  std::mutex queue_mu_;
  std::condition_variable_any queue_cv_;
  std::deque<std::shared_ptr<const EndpointEvent>> queue_;
  bool dropping_ = false;
  std::atomic<uint64_t> sent_{0};
  std::mutex report_mu_;
  std::optional<std::string> pending_report_;  // fetched, not yet posted
  std::once_flag terminated_;
  std::jthread sender_;
};

// Never fails: builds the worker, prepares "default.toml" when `resources` is
// set and starts the engine when `run_zoral_on_start` is.
Result<std::shared_ptr<ZoralWorker>> NewZoralWorker(WorkerEnv env, WorkerOptions options);

}  // namespace travik::zoral
