// proto_server.h — the engine's gRPC front door: serves ZoralService on the endpoint that
// `pb_socket` names (a unix-domain socket path, or an IP socket address for TCP) until the
// shutdown token is cancelled.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "server/cancellation.h"
#include "server/endpoints/listener.h"

namespace zoral::server {

struct ProtoAddress {
  bool tcp = false;
  bool loopback = false;  // a TCP address of this host's loopback interface
  std::string text;       // "1.2.3.4:80", "[::1]:80", or a file-system path
};

// An IPv4 address and port, or a bracketed IPv6 address and port, is TCP; anything else
// (host names included) is a unix-domain socket path.
ProtoAddress parse_pb_socket(const std::string& text);

// Serves on a thread of its own; the destructor waits for it. Without `pb_socket` nothing
// is bound. A unix socket is owner-only and takes connections only from root or the engine's
// own user; a TCP address is served only on the loopback interface (anyone on the network
// could feed or query the engine otherwise). A path with a query reaches its method.
class ProtoServer {
 public:
  static std::unique_ptr<ProtoServer> start(EndpointContext ctx, CancellationToken shutdown);
  ~ProtoServer();

 private:
  ProtoServer() = default;
  std::thread thread_;
};

}  // namespace zoral::server
