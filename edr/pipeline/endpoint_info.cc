#include "edr/pipeline/endpoint_info.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>

#include "edr/core/log.h"
#include "edr/core/run_identity.h"
#include "edr/core/uuid.h"

namespace travik {

int NativeResolve(const std::string& host, std::vector<std::string>& addresses) {
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
  if (rc != 0) return rc;
  for (addrinfo* a = list; a; a = a->ai_next) {
    char buf[46];
    const void* src = nullptr;
    if (a->ai_family == AF_INET) {
      src = &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
    } else if (a->ai_family == AF_INET6) {
      src = &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr;
    } else {
      continue;
    }
    if (::inet_ntop(a->ai_family, src, buf, sizeof buf)) addresses.emplace_back(buf);
  }
  ::freeaddrinfo(list);
  return 0;
}

NativeResolvedOption::NativeResolvedOption() : resolver_(NativeResolve) {}

Result<HostPort> NativeResolvedOption::apply(const HostPort& in, HostPort& fallback) const {
  log::Info("Resolving {} with native DNS resolver", in.host);
  std::vector<std::string> addresses;
  const int rc = resolver_(in.host, addresses);
  if (rc != 0) {
    fallback = in;
    return Error(fmt::format("getaddrinfo() error {}", rc));
  }
  HostPort out = in;
  if (!addresses.empty()) out.host = addresses.front();
  return out;
}

std::string GrpcServiceAddress(const Connector& connector,
                               const std::vector<std::shared_ptr<const GrpcServiceAddressOption>>& options) {
  HostPort hp{connector.Address(), connector.Port()};
  for (const auto& option : options) {
    HostPort fallback = hp;
    auto applied = option->apply(hp, fallback);
    if (applied) {
      hp = *applied;
      break;
    }
    log::Err("Unable to apply {} on address: {}", option->Describe(), applied.error().message());
    hp = fallback;
  }
  const bool v6 = hp.host.find(':') != std::string::npos;
  return (v6 ? "[" + hp.host + "]" : hp.host) + ":" + std::to_string(hp.port);
}

std::unique_ptr<grpc::ClientContext> DefaultGrpcContext(const std::string& machine_id,
                                                        std::chrono::milliseconds timeout) {
  auto ctx = std::make_unique<grpc::ClientContext>();
  ctx->set_deadline(std::chrono::system_clock::now() + timeout);
  ctx->AddMetadata("x-machine-id", machine_id);
  return ctx;
}

qor::xdr::api::RequestMetadata RequestMeta(const EndpointInfo& info) {
  qor::xdr::api::RequestMetadata meta;
  meta.set_request_id(NewUuid());
  auto* agent = meta.mutable_agent_info();
  agent->set_version(info.GetVersion());
  agent->set_machine_id(info.GetMachineId());
  agent->set_platform(qor::xdr::api::PLATFORM_LINUX);
  agent->set_session_id(RunId());
  return meta;
}

}  // namespace travik
