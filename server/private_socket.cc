#include "server/private_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/error/debug_text.h"
#include "core/logging/log.h"

namespace zoral::server {
namespace {

// The pause after an accept failure that passes: long enough for connections to end and free
// descriptors, short enough that waiting clients hardly notice.
constexpr auto kAcceptBackOff = std::chrono::milliseconds(100);
constexpr int kPollMillis = 250;

}  // namespace

Result<int> listen_private_socket(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return Error::io(IoError{0, "path must be shorter than SUN_LEN"});
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // Non-blocking, so that a connection that goes away between poll and accept never blocks it.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Error::last_os_error();
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    Error e = Error::last_os_error();
    ::close(fd);
    return e;
  }
  // Nobody can connect before listen, so the umask's wider bits are never usable.
  set_socket_permissions(path);
  if (::listen(fd, 128) != 0) {
    Error e = Error::last_os_error();
    ::close(fd);
    return e;
  }
  return fd;
}

std::optional<std::string> peer_refusal(int fd) {
  ucred peer{};
  socklen_t len = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0) {
    return "peer credentials unavailable: " + IoError::last().to_string();
  }
  if (peer.uid == 0 || peer.uid == ::geteuid()) return std::nullopt;
  return "peer uid " + std::to_string(peer.uid) + " (pid " + std::to_string(peer.pid) + ") is not allowed";
}

bool accept_error_passes(int error) {
  switch (error) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case ECONNABORTED:
    case EINTR:
    case EAGAIN:
    case EPROTO:
    case EPERM:
      return true;
    default:
      return false;
  }
}

int accept_allowed(int listen_fd, const std::function<bool()>& stopping, std::string_view what, int flags,
                   int* failure) {
  *failure = 0;
  bool backing_off = false;
  while (!stopping()) {
    pollfd p{listen_fd, POLLIN, 0};
    int ready = ::poll(&p, 1, kPollMillis);
    if (ready < 0 && errno != EINTR) {
      *failure = errno;
      return -1;
    }
    if (ready <= 0) continue;
    int fd = ::accept4(listen_fd, nullptr, nullptr, flags | SOCK_CLOEXEC);
    if (fd < 0) {
      int error = errno;
      if (!accept_error_passes(error)) {
        *failure = error;
        return -1;
      }
      // Logged once per spell of failures, not at every retry.
      if (!backing_off && error != EINTR && error != EAGAIN) {
        log::error("{}: accepting a connection failed, retrying: {}", what, IoError{error, {}}.to_string());
      }
      backing_off = true;
      if (error != EINTR && error != EAGAIN) std::this_thread::sleep_for(kAcceptBackOff);
      continue;
    }
    backing_off = false;
    if (auto refusal = peer_refusal(fd)) {
      log::warn("{}: connection refused: {}", what, *refusal);
      ::close(fd);
      continue;
    }
    return fd;
  }
  return -1;
}

void set_socket_permissions(const std::string& path) {
  if (::chmod(path.c_str(), kSocketMode) != 0) {
    log::error("Cannot set 0600 permission for socket {}: {}", debug_quote(path), IoError::last().debug());
  }
}

}  // namespace zoral::server
