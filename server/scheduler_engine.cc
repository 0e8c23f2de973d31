// The engine backend of the server: the supervisor with its worker and shared state, the
// text-command listeners and the gRPC service.
#include "core/error/error.h"
#include "core/logging/log.h"
#include "core/logging/panic.h"
#include "plugins/loader/loader.h"
#include "server/endpoints/listener.h"
#include "server/endpoints/proto_server.h"
#include "server/engine/engine.h"
#include "server/engine/engine_context.h"
#include "server/engine_backend.h"

namespace zoral::server {
namespace {

class SchedulerEngine : public EngineBackend {
 public:
  explicit SchedulerEngine(const std::shared_ptr<ServerState>& state)
      : state_(state),
        engine_(Engine::from_settings(state->settings_ptr(), make_engine_context_factory(plugins::load_plugins_in_host_context), state->executable_hash)),
        shared_(engine_->shared()),
        metrics_(std::make_shared<ProcessMetrics>()),
        reports_(ReportStore::from_settings(state->settings())) {
    // The reports directory is the engine's: made when missing, refused when it is not ours.
    if (reports_) {
      if (auto ok = reports_->ensure_dir(); !ok) logging::fatal("unable to use reports directory: " + ok.error().to_string());
    }
  }

  ~SchedulerEngine() override {
    proto_server_.reset();  // ends once the shutdown token is cancelled
    if (handle_) {
      (void)handle_->stop();
      handle_->join();
    }
  }

  void restore_persistent_state() override {
    shared_.set_state_path(state_->persistent_state_file());
    shared_.restore_persistent_state();
  }

  void start_engine(std::string_view thread_name) override {
    auto handle = EngineHandle::start(std::move(*engine_), std::string(thread_name));
    engine_.reset();
    if (!handle) logging::fatal(handle.error().to_string());
    handle_ = std::move(handle).value();
  }

  void start_services(const CancellationToken& token) override {
    proto_server_ = ProtoServer::start(endpoint_context(), token);
  }

  void serve_text_connection(int fd, std::shared_ptr<std::atomic<uint8_t>> cell) override {
    Listener listener(endpoint_context(), fd, logging::current_thread_name());
    listener.run(*cell);
  }

  EngineState engine_state() const override {
    if (!handle_) return EngineState::Stopped;
    auto s = handle_->current_state();
    if (!s) return EngineState::Stopped;
    switch (*s) {
      case WorkerState::Paused:
      case WorkerState::Pausing:
      case WorkerState::BackupQueue: return EngineState::Paused;
      case WorkerState::Stopping:
      case WorkerState::Stopped: return EngineState::Stopped;
      case WorkerState::Panicked: return EngineState::Panicked;
      default: return EngineState::Running;
    }
  }
  size_t queued_batches() const override { return shared_.input_queue().queued_batches(); }
  void stop_engine() override {
    if (handle_) (void)handle_->stop();
  }
  void join_engine() override {
    if (handle_) handle_->join();
  }
  void dump_contexts() override { shared_.dump_context(); }
  void dump_persistent_state() override { shared_.dump_persistent_state(false); }

 private:
  EndpointContext endpoint_context() const {
    std::optional<EngineWeakHandle> weak;
    if (handle_) weak = handle_->get_weak_handle();
    return EndpointContext{shared_, std::move(weak), state_, metrics_, reports_};
  }

  std::shared_ptr<ServerState> state_;
  std::optional<Engine> engine_;
  SharedState shared_;
  std::optional<EngineHandle> handle_;
  std::shared_ptr<ProcessMetrics> metrics_;
  std::optional<ReportStore> reports_;
  std::unique_ptr<ProtoServer> proto_server_;
};

}  // namespace

std::unique_ptr<EngineBackend> make_scheduler_engine(const std::shared_ptr<ServerState>& state) {
  return std::make_unique<SchedulerEngine>(state);
}

}  // namespace zoral::server
