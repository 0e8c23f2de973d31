#include "server/endpoints/proto_server.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <filesystem>
#include <grpcpp/grpcpp.h>

#include "core/error/debug_text.h"
#include "core/logging/log.h"
#include "server/endpoints/proto_endpoint.h"
#include "server/utils.h"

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

void serve(EndpointContext ctx, CancellationToken shutdown) {
  const std::optional<std::string>& setting = ctx.shared.settings().core.server.pb_socket;
  if (!setting) {
    log::info("Protobuf socket is not set. ZORAL is running without protobuf.");
    return;
  }
  ProtoAddress address = parse_pb_socket(*setting);
  ProtoEndpoint endpoint(std::move(ctx), shutdown);
  grpc::ServerBuilder builder;
  std::string uri;
  if (address.tcp) {
    log::info("ZORAL started as gRPC server and listening TCP socket: {}", address.text);
    uri = address.text;
  } else {
    std::error_code ec;
    struct stat st{};
    if (::stat(address.text.c_str(), &st) == 0 && !std::filesystem::remove(address.text, ec)) return;
    std::filesystem::path parent = std::filesystem::path(address.text).parent_path();
    if (!parent.empty()) {
      std::filesystem::create_directories(parent, ec);
      if (ec) return;
    }
    log::info("ZORAL listening for protobuf unix socket: {}", debug_quote(address.text));
    uri = "unix:" + address.text;
  }
  builder.AddListeningPort(uri, grpc::InsecureServerCredentials());
  builder.RegisterService(&endpoint);
  builder.SetDefaultCompressionAlgorithm(GRPC_COMPRESS_GZIP);
  // Bounded, and above the methods' own limit, so that they answer an oversized request.
  builder.SetMaxReceiveMessageSize(kTransportReceiveLimit);
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  if (!server) return;  // the bind failed: the engine runs on without gRPC
  if (!address.tcp) set_socket_permissions(address.text);
  while (!shutdown.wait_for(std::chrono::milliseconds(500))) {
  }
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
      if (::inet_pton(AF_INET6, host.c_str(), &a6) == 1 && valid_port(t.substr(close + 2))) return {true, text};
    }
    return {false, text};
  }
  size_t colon = t.rfind(':');
  if (colon != std::string_view::npos) {
    std::string host(t.substr(0, colon));
    in_addr a4{};
    if (::inet_pton(AF_INET, host.c_str(), &a4) == 1 && valid_port(t.substr(colon + 1))) return {true, text};
  }
  return {false, text};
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
