// endpoint_info.h — what every call to the management server is built from:
// the server's target, request contexts carrying the machine id, and the
// request metadata that opens every request message.
#pragma once

#include <grpcpp/client_context.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "edr/core/core_context.h"
#include "edr/core/error.h"
#include "qor/xdr/api/core.pb.h"

namespace travik {

class Connector {
 public:
  virtual ~Connector() = default;
  virtual std::string Address() const = 0;
  virtual uint32_t Port() const = 0;
};

class EndpointInfo {
 public:
  virtual ~EndpointInfo() = default;
  virtual std::string GetCodeSignCert() const = 0;
  virtual std::string GetMachineId() const = 0;
  virtual RunModeFlags GetRunFlags() const = 0;
  virtual int64_t GetSignatureLength() const = 0;
  virtual std::string GetVersion() const = 0;
  virtual void SetNetworkIsolation(bool on) = 0;
};

struct HostPort {
  std::string host;
  uint32_t port = 0;
};

class GrpcServiceAddressOption {
 public:
  virtual ~GrpcServiceAddressOption() = default;
  // The host and port to use; on error, the ones to hand to the next option.
  virtual Result<HostPort> apply(const HostPort& in, HostPort& fallback) const = 0;
  virtual std::string Describe() const = 0;
};

// Resolves the host with the C library's resolver; the first IPv4 or IPv6
// address becomes the host.
class NativeResolvedOption final : public GrpcServiceAddressOption {
 public:
  // rc 0 and the addresses in the resolver's order, or the resolver's rc.
  using Resolver = std::function<int(const std::string& host, std::vector<std::string>& addresses)>;
  NativeResolvedOption();
  explicit NativeResolvedOption(Resolver resolver) : resolver_(std::move(resolver)) {}
  Result<HostPort> apply(const HostPort& in, HostPort& fallback) const override;
  std::string Describe() const override { return "&pkg.asNativeResolvedOption{}"; }

 private:
  Resolver resolver_;
};
int NativeResolve(const std::string& host, std::vector<std::string>& addresses);

// "host:port", IPv6 hosts in brackets. Failing options are logged and skipped.
std::string GrpcServiceAddress(const Connector& connector,
                               const std::vector<std::shared_ptr<const GrpcServiceAddressOption>>& options = {});

// A call context that ends after `timeout` and carries "x-machine-id".
std::unique_ptr<grpc::ClientContext> DefaultGrpcContext(const std::string& machine_id,
                                                        std::chrono::milliseconds timeout);

// New request id (lower-case UUID), version, machine id, Linux, this run's id.
qor::xdr::api::RequestMetadata RequestMeta(const EndpointInfo& info);

}  // namespace travik
