#include "tests/support/server/idle_engine.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/error/error.h"
#include "core/logging/panic.h"

namespace zoral::server {
namespace {

class IdleEngine : public EngineBackend {
 public:
  ~IdleEngine() override {
    stop_engine();
    join_engine();
  }

  void start_engine(std::string_view thread_name) override {
    std::string name(thread_name);
    supervisor_ = std::thread([this, name] {
      logging::set_current_thread_name(name);
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return stopping_; });
    });
  }

  void serve_text_connection(int fd, std::shared_ptr<std::atomic<uint8_t>> cell) override {
    std::string pending;
    char buf[4096];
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
      for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
        pending.erase(0, nl + 1);
        std::string reply = ErrorKind::command_error("not implemented: text commands").to_string() + "\n";
        if (::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) break;
      }
    }
    ::close(fd);
    cell->store(end);
  }

  EngineState engine_state() const override {
    std::lock_guard lock(mu_);
    return stopping_ ? EngineState::Stopped : EngineState::Running;
  }
  size_t queued_batches() const override { return 0; }
  void stop_engine() override {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
  }
  void join_engine() override {
    if (supervisor_.joinable()) supervisor_.join();
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::thread supervisor_;
};

}  // namespace

std::unique_ptr<EngineBackend> make_idle_engine(const std::shared_ptr<ServerState>&) {
  return std::make_unique<IdleEngine>();
}

}  // namespace zoral::server
