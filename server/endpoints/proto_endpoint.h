// proto_endpoint.h — the engine's gRPC service `qor.xdr.zoral.ZoralService`: event intake,
// report hand-out and the command methods, all running the text socket's handlers through a
// listener without a connection. `ProcessEvent` takes its request as bytes and decodes it
// with the engine's own decoder; the other methods use the generated classes.
#pragma once

#include <grpcpp/grpcpp.h>

#include <memory>

#include "qor/xdr/zoral/zoral_service.grpc.pb.h"
#include "server/cancellation.h"
#include "server/endpoints/listener.h"

namespace zoral::server {

namespace zpb = ::qor::xdr::zoral;

// The largest request message a method takes. The transport lets messages up to
// kTransportReceiveLimit through, so that a larger request than this is answered by the
// method with OUT_OF_RANGE before it does anything.
inline constexpr size_t kMaxRequestMessageBytes = size_t{4} << 20;
inline constexpr int kTransportReceiveLimit = 16 << 20;
grpc::Status request_too_large(size_t bytes);

// Puts one agent event on the input queue as a one-event batch of the monitor "lin_proto".
grpc::Status admit_event(InputQueue& queue, ::qor::xdr::endpoint::Event event);

class ProtoEndpoint final
    : public zpb::ZoralService::WithCallbackMethod_GetReports<
          zpb::ZoralService::WithRawCallbackMethod_ProcessEvent<zpb::ZoralService::Service>> {
 public:
  // `stop` ends open report streams when the server shuts down.
  ProtoEndpoint(EndpointContext ctx, CancellationToken stop)
      : listener_(std::move(ctx)), stop_(std::move(stop)) {}

  grpc::ServerUnaryReactor* ProcessEvent(grpc::CallbackServerContext* context, const grpc::ByteBuffer* request,
                                         grpc::ByteBuffer* response) override;
  grpc::Status StartEventProcessing(grpc::ServerContext* context, grpc::ServerReader<zpb::ProcessEventRequest>* reader,
                                    zpb::StartEventProcessingResponse* response) override;
  grpc::Status ProcessJsonEvent(grpc::ServerContext* context, const zpb::ProcessJsonEventRequest* request,
                                zpb::ZoralResponse* response) override;
  grpc::Status Heartbeat(grpc::ServerContext* context, const google::protobuf::Empty* request,
                         zpb::ZoralResponse* response) override;
  grpc::Status Info(grpc::ServerContext* context, const google::protobuf::Empty* request,
                    zpb::InfoResponse* response) override;
  grpc::Status Ping(grpc::ServerContext* context, const google::protobuf::Empty* request,
                    zpb::ZoralResponse* response) override;
  grpc::Status Engine(grpc::ServerContext* context, const google::protobuf::StringValue* request,
                      zpb::ZoralResponse* response) override;
  grpc::Status Marks(grpc::ServerContext* context, const google::protobuf::Empty* request,
                     zpb::ZoralResponse* response) override;
  grpc::Status Requests(grpc::ServerContext* context, const google::protobuf::Empty* request,
                        zpb::RequestsResponse* response) override;
  grpc::Status Sizes(grpc::ServerContext* context, const google::protobuf::StringValue* request,
                     zpb::ZoralResponse* response) override;
  grpc::Status Solvane(grpc::ServerContext* context, const google::protobuf::Empty* request,
                       zpb::SolvaneResponse* response) override;
  // The reports' files are removed once the reply was sent, not before.
  grpc::ServerUnaryReactor* GetReports(grpc::CallbackServerContext* context, const zpb::GetReportsRequest* request,
                                       zpb::ReportsResponse* response) override;
  grpc::Status StartReportStreaming(grpc::ServerContext* context, const zpb::StartReportStreamingRequest* request,
                                    grpc::ServerWriter<zpb::ReportResponse>* writer) override;
  grpc::Status LiveConfig(grpc::ServerContext* context, const google::protobuf::StringValue* request,
                          zpb::ZoralResponse* response) override;
  // Declared by the service, with no work behind them (the rule-package methods not yet):
  // a well-formed request is answered UNIMPLEMENTED. The agent-only report methods keep the
  // generated answer.
  grpc::Status DropHostContexts(grpc::ServerContext*, const google::protobuf::Empty* r, zpb::ZoralResponse*) override {
    return unimplemented(*r);
  }
  grpc::Status CheckUpload(grpc::ServerContext*, const google::protobuf::StringValue* r, zpb::ZoralResponse*) override {
    return unimplemented(*r);
  }
  grpc::Status GetProcessAlive(grpc::ServerContext*, const google::protobuf::StringValue* r,
                               zpb::ZoralResponse*) override {
    return unimplemented(*r);
  }
  grpc::Status LoadSigmaRules(grpc::ServerContext*, const zpb::LoadSigmaRulesRequest* r,
                              zpb::LoadSigmaRulesResponse*) override {
    return unimplemented(*r);
  }
  grpc::Status UnloadSigmaRules(grpc::ServerContext*, const zpb::UnloadSigmaRulesRequest* r,
                                zpb::UnloadSigmaRulesResponse*) override {
    return unimplemented(*r);
  }
  grpc::Status ListSigmaRules(grpc::ServerContext*, const zpb::ListSigmaRulesRequest* r,
                              zpb::ListSigmaRulesResponse*) override {
    return unimplemented(*r);
  }
  grpc::Status ExportSigmaRules(grpc::ServerContext*, const zpb::ExportSigmaRulesRequest* r,
                                zpb::ExportSigmaRulesResponse*) override {
    return unimplemented(*r);
  }
  grpc::Status CheckSigmaRules(grpc::ServerContext*, const zpb::CheckSigmaRulesRequest* r,
                               zpb::CheckSigmaRulesResponse*) override {
    return unimplemented(*r);
  }
  grpc::Status LoadMarkFilters(grpc::ServerContext*, const zpb::LoadMarkFiltersRequest* r,
                               zpb::LoadMarkFiltersResponse*) override {
    return unimplemented(*r);
  }
  grpc::Status UnloadMarkFilters(grpc::ServerContext*, const zpb::UnloadMarkFiltersRequest* r,
                                 zpb::UnloadMarkFiltersResponse*) override {
    return unimplemented(*r);
  }
  grpc::Status CheckMarkFilters(grpc::ServerContext*, const zpb::CheckMarkFiltersRequest* r,
                                zpb::CheckMarkFiltersResponse*) override {
    return unimplemented(*r);
  }

 private:
  grpc::Status zoral_reply(const CommandResult& result, zpb::ZoralResponse* response) const;
  static grpc::Status unimplemented(const google::protobuf::Message& request) {
    if (request.ByteSizeLong() > kMaxRequestMessageBytes) return request_too_large(request.ByteSizeLong());
    return {grpc::StatusCode::UNIMPLEMENTED, ""};
  }

  Listener listener_;
  CancellationToken stop_;
};

}  // namespace zoral::server
