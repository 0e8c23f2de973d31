// management_clients.h — the channels to the management server and the
// service clients every part of the agent calls it through.
#pragma once

#include <grpcpp/grpcpp.h>

#include <memory>
#include <string>

#include "edr/core/core_context.h"
#include "edr/core/error.h"
#include "edr/pipeline/endpoint_info.h"
#include "qor/xdr/api/commands_service.grpc.pb.h"
#include "qor/xdr/api/configs_service.grpc.pb.h"
#include "qor/xdr/api/duplicate_service.grpc.pb.h"
#include "qor/xdr/api/solvane_service.grpc.pb.h"
#include "qor/xdr/api/update_service.grpc.pb.h"

namespace travik {

// Largest request on the event channel.
inline constexpr int kMaxEventRequestBytes = 20971520;

struct ManagementClients {
  std::shared_ptr<grpc::Channel> Conn;   // the event channel: gzip, 20 MiB requests
  std::shared_ptr<grpc::Channel> Plain;  // commands, configurations, updates
  std::string RemoteAddress;
  std::shared_ptr<qor::xdr::api::SolvaneService::StubInterface> SolvaneServiceClient;
  std::shared_ptr<qor::xdr::api::DupHostService::StubInterface> DupHostServiceClient;
  std::shared_ptr<qor::xdr::api::CommandsService::StubInterface> CommandServiceClient;
  std::shared_ptr<qor::xdr::api::EdrConfigsService::StubInterface> ConfigServiceClient;
  std::shared_ptr<qor::xdr::api::EdrUpdateService::StubInterface> UpdateServiceClient;
};

struct ConnectOptions {
  // Trusted roots for the server's certificate; empty: the host's trust store.
  std::string RootCertsPem;
  // Deadline of each health check.
  std::chrono::milliseconds HealthCheckTimeout{30000};
};

// The channel credentials the configuration asks for: TLS with its client
// certificate and key, or none when `Tls` is off.
Result<std::shared_ptr<grpc::ChannelCredentials>> ChannelCredentialsFor(const Config& config,
                                                                      const ConnectOptions& options);

// Makes both channels and the five clients, runs the health checks when the
// run options ask for them, and installs the clients in the context.
Result<std::shared_ptr<ManagementClients>> ConnectClients(Context& ctx, const EndpointInfo& info,
                                                          const ConnectOptions& options = {});

}  // namespace travik
