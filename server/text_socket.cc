#include "server/text_socket.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <utility>

#include "core/logging/log.h"
#include "core/logging/panic.h"
#include "server/engine_backend.h"
#include "server/private_socket.h"

namespace zoral::server {
namespace {

constexpr std::string_view kWhat = "text socket";

// A client that stops reading cannot hold its listener (and the reports it is being sent) for
// ever.
constexpr timeval kSendTimeout{30, 0};

bool ended(uint8_t cell) { return cell == kListenerEnded || cell == kListenerFailed; }

}  // namespace

Result<TextSocket> TextSocket::listen(const std::string& path) {
  auto fd = listen_private_socket(path);
  if (!fd) return std::move(fd).error();
  return TextSocket(*fd);
}

TextSocket::TextSocket(TextSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      listeners_(std::move(other.listeners_)),
      connection_number_(other.connection_number_) {}

TextSocket::~TextSocket() {
  for (Handle& h : listeners_) h.thread.detach();
  if (fd_ >= 0) ::close(fd_);
}

void TextSocket::reap() {
  std::erase_if(listeners_, [](Handle& h) {
    if (!ended(h.cell->load())) return false;
    h.thread.join();  // it has finished its work
    return true;
  });
}

void TextSocket::serve(const std::atomic<bool>& stop, const Serve& serve, const std::shared_ptr<ServerState>& state) {
  for (;;) {
    int failure = 0;
    int fd = accept_allowed(fd_, [&] { return stop.load(); }, kWhat, 0, &failure);
    if (stop.load()) {
      if (fd >= 0) ::close(fd);
      break;
    }
    reap();
    if (fd < 0) {
      log::error("{}", IoError{failure, {}}.to_string());
      break;
    }
    if (state->listeners.load() >= kMaxTextConnections) {
      log::warn("{}: {} connections are served already, connection refused", kWhat, kMaxTextConnections);
      ::close(fd);
      continue;
    }
    (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &kSendTimeout, sizeof kSendTimeout);
    Handle handle{std::thread(), std::make_shared<std::atomic<uint8_t>>(0)};
    std::string name = "Listener " + std::to_string(connection_number_);
    // Counted from before its thread starts until its connection is closed.
    state->listeners.fetch_add(1);
    handle.thread = std::thread([serve, name, cell = handle.cell, state, fd] {
      logging::set_current_thread_name(name);
      bool finished = false;
      logging::run_catching_panics([&] {
        serve(fd, cell);
        finished = true;
      });
      state->listeners.fetch_sub(1);
      if (!finished) cell->store(kListenerFailed);
    });
    // Past the largest count the numbering starts again at 0.
    connection_number_ = connection_number_ == INT32_MAX ? 0 : connection_number_ + 1;
    listeners_.push_back(std::move(handle));
  }
}

void TextSocket::stop_listeners() {
  for (Handle& h : listeners_) h.cell->store(kListenerStop);
}

}  // namespace zoral::server
