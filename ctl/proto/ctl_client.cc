#include "ctl/proto/ctl_client.h"

#include <grpcpp/grpcpp.h>

#include <fmt/format.h>

#include "ipc.grpc.pb.h"

namespace travik::ctl {
namespace {

std::string_view CodeName(grpc::StatusCode code) {
  switch (code) {
    case grpc::StatusCode::OK: return "OK";
    case grpc::StatusCode::CANCELLED: return "Canceled";
    case grpc::StatusCode::UNKNOWN: return "Unknown";
    case grpc::StatusCode::INVALID_ARGUMENT: return "InvalidArgument";
    case grpc::StatusCode::DEADLINE_EXCEEDED: return "DeadlineExceeded";
    case grpc::StatusCode::NOT_FOUND: return "NotFound";
    case grpc::StatusCode::ALREADY_EXISTS: return "AlreadyExists";
    case grpc::StatusCode::PERMISSION_DENIED: return "PermissionDenied";
    case grpc::StatusCode::RESOURCE_EXHAUSTED: return "ResourceExhausted";
    case grpc::StatusCode::FAILED_PRECONDITION: return "FailedPrecondition";
    case grpc::StatusCode::ABORTED: return "Aborted";
    case grpc::StatusCode::OUT_OF_RANGE: return "OutOfRange";
    case grpc::StatusCode::UNIMPLEMENTED: return "Unimplemented";
    case grpc::StatusCode::INTERNAL: return "Internal";
    case grpc::StatusCode::UNAVAILABLE: return "Unavailable";
    case grpc::StatusCode::DATA_LOSS: return "DataLoss";
    case grpc::StatusCode::UNAUTHENTICATED: return "Unauthenticated";
    default: return "Code";
  }
}

class GrpcCtlServiceClient final : public CtlServiceClient {
 public:
  explicit GrpcCtlServiceClient(std::shared_ptr<grpc::Channel> channel)
      : stub_(proto::CtlService::NewStub(std::move(channel))) {}

  Result<proto::StatusCommandResult> GetStatus(Deadline deadline) override {
    proto::StatusCommandResult reply;
    if (auto r = Call(deadline, &proto::CtlService::Stub::GetStatus, proto::StatusCommand(), &reply); !r) {
      return r.error();
    }
    return reply;
  }
  Result<void> Update(Deadline deadline, const proto::UpdateCommand& request) override {
    proto::UpdateCommandResult reply;
    return Call(deadline, &proto::CtlService::Stub::Update, request, &reply);
  }
  Result<void> SetNetworkIsolation(Deadline deadline, bool enabled) override {
    proto::SetNetworkIsolationCommand request;
    request.set_enabled(enabled);
    proto::SetNetworkIsolationResult reply;
    return Call(deadline, &proto::CtlService::Stub::SetNetworkIsolation, request, &reply);
  }
  Result<void> EnableEvents(Deadline deadline, const std::vector<int32_t>& events) override {
    proto::EnableEventsCommand request;
    request.mutable_events()->Add(events.begin(), events.end());
    proto::EnableEventsCommandResult reply;
    return Call(deadline, &proto::CtlService::Stub::EnableEvents, request, &reply);
  }
  Result<void> DisableEvents(Deadline deadline, const std::vector<int32_t>& events) override {
    proto::DisableEventsCommand request;
    request.mutable_events()->Add(events.begin(), events.end());
    proto::DisableEventsCommandResult reply;
    return Call(deadline, &proto::CtlService::Stub::DisableEvents, request, &reply);
  }
  Result<void> EnableModules(Deadline deadline, const std::vector<std::string>& modules) override {
    proto::EnableModulesCommand request;
    for (const auto& m : modules) request.add_modules(m);
    proto::EnableModulesCommandResult reply;
    return Call(deadline, &proto::CtlService::Stub::EnableModules, request, &reply);
  }
  Result<void> DisableModules(Deadline deadline, const std::vector<std::string>& modules) override {
    proto::DisableModulesCommand request;
    for (const auto& m : modules) request.add_modules(m);
    proto::DisableModulesCommandResult reply;
    return Call(deadline, &proto::CtlService::Stub::DisableModules, request, &reply);
  }

 private:
  template <typename Method, typename Request, typename Reply>
  Result<void> Call(Deadline deadline, Method method, const Request& request, Reply* reply) {
    grpc::ClientContext ctx;
    if (deadline) ctx.set_deadline(*deadline);
    const grpc::Status st = ((*stub_).*method)(&ctx, request, reply);
    if (!st.ok()) return Error(RpcErrorText(st));
    return Ok();
  }

  std::unique_ptr<proto::CtlService::Stub> stub_;
};

}  // namespace

std::string RpcErrorText(const grpc::Status& status) {
  return fmt::format("rpc error: code = {} desc = {}", CodeName(status.error_code()), status.error_message());
}

Result<std::unique_ptr<CtlServiceClient>> GetCtlServiceClient(const std::filesystem::path& socket_path) {
  const std::string target = "unix:" + socket_path.string();
  auto channel = grpc::CreateChannel(target, grpc::InsecureChannelCredentials());
  if (!channel) return Error("unable to create a channel to " + target);
  // The first attempt to connect starts at once, in the background.
  (void)channel->GetState(true);
  return std::unique_ptr<CtlServiceClient>(new GrpcCtlServiceClient(std::move(channel)));
}

}  // namespace travik::ctl
