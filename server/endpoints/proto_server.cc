#include "server/endpoints/proto_server.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include <grpcpp/grpcpp.h>
#include <grpcpp/server_posix.h>

#include "core/error/debug_text.h"
#include "core/logging/log.h"
#include "server/endpoints/proto_endpoint.h"
#include "server/endpoints/query_path_proxy.h"
#include "server/private_socket.h"

namespace zoral::server {
namespace {

// Open calls get this long to end once the server stops; streams end at their next look.
constexpr auto kShutdownGrace = std::chrono::seconds(5);

bool valid_port(std::string_view p) {
  if (p.empty() || p.size() > 5) return false;
  unsigned v = 0;
  for (char c : p) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return v <= 65535;
}

// A fresh unix socket at `path`, its directory made when missing; none (logged) when it cannot
// be had.
std::optional<int> bind_unix(const std::string& path) {
  std::error_code ec;
  struct stat st{};
  if (::lstat(path.c_str(), &st) == 0 && !std::filesystem::remove(path, ec)) {
    log::error("Unable to remove stale protobuf socket {}: {}", debug_quote(path), ec.message());
    return std::nullopt;
  }
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) {
    std::filesystem::create_directories(parent, ec);
    if (ec) {
      log::error("Unable to create the directory of protobuf socket {}: {}", debug_quote(path), ec.message());
      return std::nullopt;
    }
  }
  auto fd = listen_private_socket(path);
  if (!fd) {
    log::error("Unable to bind protobuf socket {}: {}", debug_quote(path), fd.error().to_string());
    return std::nullopt;
  }
  return *fd;
}

// Hands every connection of an allowed peer to the server until the shutdown.
void accept_into(grpc::Server& server, int listen_fd, const CancellationToken& shutdown) {
  for (;;) {
    int failure = 0;
    int fd = accept_allowed(listen_fd, [&] { return shutdown.is_cancelled(); }, "protobuf socket", SOCK_NONBLOCK,
                            &failure);
    if (fd < 0) {
      if (failure != 0) log::error("Protobuf socket stops accepting: {}", IoError{failure, {}}.to_string());
      return;
    }
    grpc::AddInsecureChannelFromFd(&server, fd);  // takes the descriptor over
  }
}

void serve(EndpointContext ctx, CancellationToken shutdown) {
  const std::optional<std::string>& setting = ctx.shared.settings().core.server.pb_socket;
  if (!setting) {
    log::info("Protobuf socket is not set. ZORAL is running without protobuf.");
    return;
  }
  ProtoAddress address = parse_pb_socket(*setting);
  if (address.tcp && !address.loopback) {
    log::error("Refusing pb_socket {}: only a unix socket or a loopback address is served, the engine runs without "
               "protobuf",
               address.text);
    return;
  }
  std::optional<int> listen_fd;
  if (!address.tcp) {
    listen_fd = bind_unix(address.text);
    if (!listen_fd) return;  // the engine runs on without gRPC
  }
  ProtoEndpoint endpoint(std::move(ctx), shutdown);
  QueryPathProxy query_paths;
  grpc::ServerBuilder builder;
  if (address.tcp) {
    log::warn("ZORAL started as gRPC server and listening TCP socket: {}; every local user can connect to it",
              address.text);
    builder.AddListeningPort(address.text, grpc::InsecureServerCredentials());
  } else {
    log::info("ZORAL listening for protobuf unix socket: {}", debug_quote(address.text));
  }
  builder.RegisterService(&endpoint);
  builder.RegisterCallbackGenericService(&query_paths);
  builder.SetDefaultCompressionAlgorithm(GRPC_COMPRESS_GZIP);
  // Bounded, and above the methods' own limit, so that they answer an oversized request.
  builder.SetMaxReceiveMessageSize(kTransportReceiveLimit);
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  if (!server) {  // the bind failed: the engine runs on without gRPC
    if (listen_fd) ::close(*listen_fd);
    return;
  }
  grpc::ChannelArguments inner;
  inner.SetMaxReceiveMessageSize(-1);
  inner.SetMaxSendMessageSize(-1);
  query_paths.set_channel(server->InProcessChannel(inner));
  if (listen_fd) {
    accept_into(*server, *listen_fd, shutdown);
    ::close(*listen_fd);
  } else {
    while (!shutdown.wait_for(std::chrono::milliseconds(500))) {
    }
  }
  query_paths.set_channel(nullptr);
  server->Shutdown(std::chrono::system_clock::now() + kShutdownGrace);
  server->Wait();
}

}  // namespace

ProtoAddress parse_pb_socket(const std::string& text) {
  std::string_view t = text;
  if (t.starts_with('[')) {
    size_t close = t.find("]:");
    if (close != std::string_view::npos) {
      std::string host(t.substr(1, close - 1));
      in6_addr a6{};
      if (::inet_pton(AF_INET6, host.c_str(), &a6) == 1 && valid_port(t.substr(close + 2))) {
        bool loopback = IN6_IS_ADDR_LOOPBACK(&a6) || (IN6_IS_ADDR_V4MAPPED(&a6) && a6.s6_addr[12] == 127);
        return {true, loopback, text};
      }
    }
    return {false, false, text};
  }
  size_t colon = t.rfind(':');
  if (colon != std::string_view::npos) {
    std::string host(t.substr(0, colon));
    in_addr a4{};
    if (::inet_pton(AF_INET, host.c_str(), &a4) == 1 && valid_port(t.substr(colon + 1))) {
      return {true, (ntohl(a4.s_addr) >> 24) == 127, text};
    }
  }
  return {false, false, text};
}

std::unique_ptr<ProtoServer> ProtoServer::start(EndpointContext ctx, CancellationToken shutdown) {
  std::unique_ptr<ProtoServer> s(new ProtoServer());
  s->thread_ = std::thread([ctx = std::move(ctx), shutdown]() mutable { serve(std::move(ctx), shutdown); });
  return s;
}

ProtoServer::~ProtoServer() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace zoral::server
