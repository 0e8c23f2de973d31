// The engine backend of the server: the supervisor with its worker and shared state, and a
// text listener that takes events lines into the input queue.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/error/error.h"
#include "core/logging/log.h"
#include "core/logging/panic.h"
#include "core/serde/json.h"
#include "server/engine/engine.h"
#include "server/engine_backend.h"

namespace zoral::server {
namespace {

std::string error_reply(std::string_view text) {
  std::string out = R"({"status":"error","error":)";
  serde::write_string(out, text);
  return out + "}\n";
}

// One events line into the queue; the receipt or the error as a reply line.
std::string handle_events(const SharedState& shared, std::string line) {
  if (!Batch::has_five_fields(line)) {
    log::error("Bad command: {}, Reason: {}, Context: {}", line.substr(0, 100), "Wrong number of arguments",
               "handle_events");
    return error_reply("Wrong number of arguments");
  }
  Batch batch = Batch::from_string(std::move(line));
  HostKey key{std::string(batch.machine_id()), platform_from_monitor_or_default(batch.monitor())};
  std::string receipt = R"({"status":"ok","result":{"host":)";
  serde::write_string(receipt, batch.machine_id());
  receipt += R"(,"monitor":)";
  serde::write_string(receipt, batch.monitor());
  receipt += R"(,"bytes_count":)" + std::to_string(batch.raw_events().size()) + R"(,"cert_name":)";
  serde::write_string(receipt, batch.cert_name());
  receipt += "}}\n";
  auto sent = shared.input_queue().try_send(std::move(key), std::move(batch));
  if (!sent) return error_reply(sent.error().to_string());
  return receipt;
}

class SchedulerEngine : public EngineBackend {
 public:
  explicit SchedulerEngine(const std::shared_ptr<ServerState>& state)
      : state_(state),
        engine_(Engine::from_settings(state->settings_ptr(), make_counting_context_factory(), state->executable_hash)),
        shared_(engine_->shared()) {}

  ~SchedulerEngine() override {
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

  void serve_text_connection(int fd, std::shared_ptr<std::atomic<uint8_t>> cell) override {
    std::string pending;
    char buf[65536];
    uint8_t end = kListenerEnded;
    while (cell->load() != kListenerStop) {
      pollfd p{fd, POLLIN, 0};
      int r = ::poll(&p, 1, 100);
      if (r == 0) continue;
      if (r < 0) {
        if (errno == EINTR) continue;
        end = kListenerFailed;
        break;
      }
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      pending.append(buf, static_cast<size_t>(n));
      bool sent_ok = true;
      for (size_t nl; sent_ok && (nl = pending.find('\n')) != std::string::npos;) {
        std::string line = pending.substr(0, nl + 1);
        pending.erase(0, nl + 1);
        std::string reply = line.starts_with("events")
                                ? handle_events(shared_, std::move(line))
                                : ErrorKind::command_error("not implemented: text commands").to_string() + "\n";
        sent_ok = ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) >= 0;
      }
      if (!sent_ok) break;
    }
    ::close(fd);
    cell->store(end);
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
  std::shared_ptr<ServerState> state_;
  std::optional<Engine> engine_;
  SharedState shared_;
  std::optional<EngineHandle> handle_;
};

}  // namespace

std::unique_ptr<EngineBackend> make_scheduler_engine(const std::shared_ptr<ServerState>& state) {
  return std::make_unique<SchedulerEngine>(state);
}

}  // namespace zoral::server
