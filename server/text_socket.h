// text_socket.h — the listening side of the text-command socket: owner-only, each connection
// of an allowed peer served by a listener thread of its own ("Listener N"), at most
// kMaxTextConnections at once. The server's listener count holds the listeners whose
// connection is still being served, so one that has ended is never counted.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/error/result.h"
#include "server/server_state.h"

namespace zoral::server {

// More connections than this are closed as they are accepted: each may hold a request line of
// up to 4 MiB.
inline constexpr int64_t kMaxTextConnections = 64;

class TextSocket {
 public:
  // Serves one connection until it ends or its cell reads kListenerStop; owns `fd`.
  using Serve = std::function<void(int fd, std::shared_ptr<std::atomic<uint8_t>> cell)>;

  // Binds the socket at `path` (which must not exist) owner-only and listens.
  static Result<TextSocket> listen(const std::string& path);
  TextSocket(TextSocket&& other) noexcept;
  TextSocket& operator=(TextSocket&&) = delete;
  // Closes the listening socket; listeners still running are left to end by themselves.
  ~TextSocket();

  // Accepts until `stop` is set, or until accepting fails for good (logged). Failures that
  // pass, such as running out of descriptors, are waited out.
  void serve(const std::atomic<bool>& stop, const Serve& serve, const std::shared_ptr<ServerState>& state);
  // Asks every listener still running to stop; none is waited for.
  void stop_listeners();
  // The listening descriptor, for an interrupt to shut down so that a blocked accept returns.
  int fd() const { return fd_; }

 private:
  struct Handle {
    std::thread thread;
    std::shared_ptr<std::atomic<uint8_t>> cell;
  };
  explicit TextSocket(int fd) : fd_(fd) {}
  // Joins the listeners that have ended.
  void reap();

  int fd_ = -1;
  std::vector<Handle> listeners_;
  int32_t connection_number_ = 0;
};

}  // namespace zoral::server
