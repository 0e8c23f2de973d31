// private_socket.h — the engine's unix-domain sockets: made owner-only before they listen, so
// no other user can ever connect, and accepted only from a peer that is root or the engine's
// own user; accept failures that pass (too many open files, a connection aborted) are waited
// out instead of ending the server.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/result.h"

namespace zoral::server {

// The mode of every socket the engine listens on.
inline constexpr unsigned kSocketMode = 0600;

// Binds a stream socket at `path` (which must not exist), sets it to kSocketMode, then
// listens. Gives the listening descriptor (close-on-exec, non-blocking).
Result<int> listen_private_socket(const std::string& path);

// Why the peer of the connected socket `fd` may not talk to the engine; none when it may:
// its user is root or the engine's own.
std::optional<std::string> peer_refusal(int fd);

// Whether accepting may be tried again after `error` (a shortage or a connection that went
// away before it was taken); other errors mean the listening socket is unusable.
bool accept_error_passes(int error);

// The next connection of an allowed peer (`what` names the socket in the log lines): -1 when
// `stopping()` turned true, or when accepting failed for good (its errno in `failure`). Peers
// that are refused are closed and logged; failures that pass are retried after a short pause.
// `stopping` is asked at least every quarter of a second. `flags` go to accept4.
int accept_allowed(int listen_fd, const std::function<bool()>& stopping, std::string_view what, int flags,
                   int* failure);

// Sets the permission bits of the socket at `path` to kSocketMode; a failure is logged, not
// returned.
void set_socket_permissions(const std::string& path);

}  // namespace zoral::server
