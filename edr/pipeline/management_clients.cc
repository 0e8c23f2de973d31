#include "edr/pipeline/management_clients.h"

#include <google/protobuf/empty.pb.h>

#include "edr/core/log.h"

namespace travik {

namespace {

class ConfigConnector final : public Connector {
 public:
  explicit ConfigConnector(std::shared_ptr<const Config> config) : config_(std::move(config)) {}
  std::string Address() const override { return config_->Address(); }
  uint32_t Port() const override { return config_->Port(); }

 private:
  std::shared_ptr<const Config> config_;
};

template <typename Stub>
Result<void> HealthCheck(Stub& stub, const std::string& machine_id, std::chrono::milliseconds timeout,
                         std::string_view service) {
  auto ctx = DefaultGrpcContext(machine_id, timeout);
  google::protobuf::Empty req, resp;
  grpc::Status st = stub.HealthCheck(ctx.get(), req, &resp);
  if (st.ok()) return Ok();
  Error err(fmt::format("rpc error: code = {} desc = {}", static_cast<int>(st.error_code()), st.error_message()));
  log::Err("Health check failed on {} service: {}", service, err.message());
  return err;
}

}  // namespace

Result<std::shared_ptr<grpc::ChannelCredentials>> ChannelCredentialsFor(const Config& config,
                                                                      const ConnectOptions& options) {
  if (!config.Tls) return grpc::InsecureChannelCredentials();
  auto tls = config.TLSConfig();
  if (!tls) return tls.error().Wrap("unable to build TLS settings");
  grpc::SslCredentialsOptions ssl;
  ssl.pem_root_certs = options.RootCertsPem;
  ssl.pem_private_key = tls->client_key_pem;
  ssl.pem_cert_chain = tls->client_cert_pem;
  return grpc::SslCredentials(ssl);
}

Result<std::shared_ptr<ManagementClients>> ConnectClients(Context& ctx, const EndpointInfo& info,
                                                          const ConnectOptions& options) {
  const std::shared_ptr<const Config> config = ctx.Config.Current();
  auto creds = ChannelCredentialsFor(*config, options);
  if (!creds) return creds.error();

  std::vector<std::shared_ptr<const GrpcServiceAddressOption>> address_options;
  if (ctx.Run.UseNativeDNSResolver) address_options.push_back(std::make_shared<NativeResolvedOption>());
  const std::string target = GrpcServiceAddress(ConfigConnector(config), address_options);

  grpc::ChannelArguments plain_args;
  if (config->Tls && !config->HttpHost.empty()) plain_args.SetSslTargetNameOverride(config->HttpHost);
  grpc::ChannelArguments event_args = plain_args;
  event_args.SetCompressionAlgorithm(GRPC_COMPRESS_GZIP);
  event_args.SetMaxSendMessageSize(kMaxEventRequestBytes);

  auto clients = std::make_shared<ManagementClients>();
  clients->RemoteAddress = target;
  clients->Plain = grpc::CreateCustomChannel(target, *creds, plain_args);
  if (!clients->Plain) return Error("unable to make a channel to " + target);
  clients->Conn = grpc::CreateCustomChannel(target, *creds, event_args);
  if (!clients->Conn) return Error("unable to make a channel to " + target);

  clients->SolvaneServiceClient = qor::xdr::api::SolvaneService::NewStub(clients->Conn);
  clients->DupHostServiceClient = qor::xdr::api::DupHostService::NewStub(clients->Conn);
  clients->CommandServiceClient = qor::xdr::api::CommandsService::NewStub(clients->Plain);
  clients->ConfigServiceClient = qor::xdr::api::EdrConfigsService::NewStub(clients->Plain);
  clients->UpdateServiceClient = qor::xdr::api::EdrUpdateService::NewStub(clients->Plain);

  if (ctx.Run.CheckServers) {
    log::Info("Checking server health...");
    const std::string machine_id = info.GetMachineId();
    const auto t = options.HealthCheckTimeout;
    if (auto r = HealthCheck(*clients->SolvaneServiceClient, machine_id, t, "events"); !r) return r.error();
    if (auto r = HealthCheck(*clients->CommandServiceClient, machine_id, t, "commands"); !r) return r.error();
    if (auto r = HealthCheck(*clients->ConfigServiceClient, machine_id, t, "configs"); !r) return r.error();
    if (auto r = HealthCheck(*clients->UpdateServiceClient, machine_id, t, "updates"); !r) return r.error();
  }
  log::Info("Checking server health... done");
  ctx.SetClients(clients);
  return clients;
}

}  // namespace travik
