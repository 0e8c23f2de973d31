#include "tests/fakes/fake_mgmt_server.h"

#include <google/protobuf/empty.pb.h>

#include "qor/xdr/api/commands_service.grpc.pb.h"
#include "qor/xdr/api/configs_service.grpc.pb.h"
#include "qor/xdr/api/duplicate_service.grpc.pb.h"
#include "qor/xdr/api/filetransfer_service.grpc.pb.h"
#include "qor/xdr/api/shell_service.grpc.pb.h"
#include "qor/xdr/api/solvane_service.grpc.pb.h"
#include "qor/xdr/api/triage_service.grpc.pb.h"
#include "qor/xdr/api/update_service.grpc.pb.h"

namespace fakes {

struct FakeManagementServer::Core {
  mutable std::mutex mu;
  mutable std::condition_variable cv;
  bool stopping = false;
  std::map<std::string, std::deque<Reply>> queued;
  std::map<std::string, Reply> defaults;
  std::vector<RecordedCall> calls;

  Reply Next(const std::string& method) {
    std::lock_guard lk(mu);
    auto q = queued.find(method);
    if (q != queued.end() && !q->second.empty()) {
      Reply r = std::move(q->second.front());
      q->second.pop_front();
      return r;
    }
    auto d = defaults.find(method);
    return d == defaults.end() ? Reply{} : d->second;
  }

  void Record(const std::string& method, grpc::ServerContext* ctx, const google::protobuf::Message& request) {
    RecordedCall call;
    call.method = method;
    for (const auto& [k, v] : ctx->client_metadata()) {
      call.metadata.emplace(std::string(k.data(), k.size()), std::string(v.data(), v.size()));
    }
    if (auto it = call.metadata.find("x-machine-id"); it != call.metadata.end()) call.machine_id = it->second;
    call.peer = ctx->peer();
    call.request.reset(request.New());
    call.request->CopyFrom(request);
    {
      std::lock_guard lk(mu);
      calls.push_back(std::move(call));
    }
    cv.notify_all();
  }

  // Sleeps for the scripted delay; ends early when the server stops or the
  // caller gives up.
  void Delay(grpc::ServerContext* ctx, std::chrono::milliseconds delay) {
    const auto until = std::chrono::steady_clock::now() + delay;
    std::unique_lock lk(mu);
    while (!stopping && !ctx->IsCancelled() && std::chrono::steady_clock::now() < until) {
      cv.wait_for(lk, std::chrono::milliseconds(10));
    }
  }

  template <typename Req, typename Resp>
  grpc::Status Unary(const std::string& method, grpc::ServerContext* ctx, const Req& req, Resp* resp) {
    Record(method, ctx, req);
    Reply r = Next(method);
    if (r.delay.count() > 0) Delay(ctx, r.delay);
    if (r.message) resp->CopyFrom(*r.message);
    return r.status;
  }

  template <typename Req, typename Resp>
  grpc::Status ServerStream(const std::string& method, grpc::ServerContext* ctx, const Req& req,
                            grpc::ServerWriter<Resp>* writer) {
    Record(method, ctx, req);
    Reply r = Next(method);
    if (r.delay.count() > 0) Delay(ctx, r.delay);
    for (const auto& m : r.stream) {
      Resp out;
      out.CopyFrom(*m);
      if (!writer->Write(out)) break;
    }
    return r.status;
  }

  template <typename Req, typename Resp>
  grpc::Status ClientStream(const std::string& method, grpc::ServerContext* ctx, grpc::ServerReader<Req>* reader,
                            Resp* resp) {
    Req req;
    while (reader->Read(&req)) Record(method, ctx, req);
    Reply r = Next(method);
    if (r.delay.count() > 0) Delay(ctx, r.delay);
    if (r.message) resp->CopyFrom(*r.message);
    return r.status;
  }
};

namespace {

using Core = FakeManagementServer::Core;
using google::protobuf::Empty;
namespace api = qor::xdr::api;

#define FAKE_UNARY(SVC, METHOD, REQ, RESP)                                                \
  grpc::Status METHOD(grpc::ServerContext* ctx, const REQ* req, RESP* resp) override {   \
    return core_->Unary("/qor.xdr.api." SVC "/" #METHOD, ctx, *req, resp);              \
  }

class Solvane final : public api::SolvaneService::Service {
 public:
  explicit Solvane(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  FAKE_UNARY("SolvaneService", HealthCheck, Empty, Empty)
  FAKE_UNARY("SolvaneService", UploadEvents, api::UploadEventsRequest, api::Status)
  FAKE_UNARY("SolvaneService", DownloadLatestEventFilter, api::DownloadLatestEventFilterRequest,
             api::DownloadLatestEventFilterResponse)
  FAKE_UNARY("SolvaneService", GetLatestEventFilterHash, api::GetLatestEventFilterHashRequest,
             api::GetLatestEventFilterHashResponse)
  FAKE_UNARY("SolvaneService", UploadZoralReport, api::UploadZoralReportRequest, api::Status)
  FAKE_UNARY("SolvaneService", GetAgentInfo, api::GetAgentInfoRequest, api::GetAgentInfoResponse)
 private:
  std::shared_ptr<Core> core_;
};

class Commands final : public api::CommandsService::Service {
 public:
  explicit Commands(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  FAKE_UNARY("CommandsService", HealthCheck, Empty, Empty)
  FAKE_UNARY("CommandsService", FetchCommands, api::FetchLastCommandRequest, api::FetchLastCommandResponse)
  FAKE_UNARY("CommandsService", AcceptCommandResult, api::AcceptCommandResultRequest, api::Status)
 private:
  std::shared_ptr<Core> core_;
};

class Configs final : public api::EdrConfigsService::Service {
 public:
  explicit Configs(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  FAKE_UNARY("EdrConfigsService", HealthCheck, Empty, Empty)
  FAKE_UNARY("EdrConfigsService", FetchCurrentEdrConfigId, api::FetchCurrentEdrConfigIdRequest,
             api::FetchCurrentEdrConfigIdResponse)
  FAKE_UNARY("EdrConfigsService", DownloadEdrConfig, api::DownloadEdrConfigRequest, api::DownloadEdrConfigResponse)
  FAKE_UNARY("EdrConfigsService", FetchCurrentAppControlConfigId, api::FetchCurrentAppControlConfigIdRequest,
             api::FetchCurrentAppControlConfigIdResponse)
  FAKE_UNARY("EdrConfigsService", DownloadAppControlConfig, api::DownloadAppControlConfigRequest,
             api::DownloadAppControlConfigResponse)
 private:
  std::shared_ptr<Core> core_;
};

class Updates final : public api::EdrUpdateService::Service {
 public:
  explicit Updates(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  FAKE_UNARY("EdrUpdateService", HealthCheck, Empty, Empty)
  FAKE_UNARY("EdrUpdateService", GetLatestVersion, api::GetLatestVersionRequest, api::GetLatestVersionResponse)
  FAKE_UNARY("EdrUpdateService", GetExpectedVersion, api::GetExpectedVersionRequest, api::GetExpectedVersionResponse)
  FAKE_UNARY("EdrUpdateService", GetLatestModuleVersion, api::GetLatestModuleVersionRequest,
             api::GetLatestModuleVersionResponse)
  grpc::Status GetUpdate(grpc::ServerContext* ctx, const api::GetUpdateRequest* req,
                         grpc::ServerWriter<api::GetUpdateResponse>* writer) override {
    return core_->ServerStream("/qor.xdr.api.EdrUpdateService/GetUpdate", ctx, *req, writer);
  }
  grpc::Status GetModuleUpdate(grpc::ServerContext* ctx, const api::GetModuleUpdateRequest* req,
                               grpc::ServerWriter<api::GetUpdateResponse>* writer) override {
    return core_->ServerStream("/qor.xdr.api.EdrUpdateService/GetModuleUpdate", ctx, *req, writer);
  }
 private:
  std::shared_ptr<Core> core_;
};

class DupHost final : public api::DupHostService::Service {
 public:
  explicit DupHost(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  FAKE_UNARY("DupHostService", IsHostDuplicated, api::IsDuplicatedRequest, api::IsDuplicatedResponse)
 private:
  std::shared_ptr<Core> core_;
};

class FileTransfer final : public api::FileTransferService::Service {
 public:
  explicit FileTransfer(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  FAKE_UNARY("FileTransferService", HealthCheck, Empty, Empty)
  FAKE_UNARY("FileTransferService", CreateChunkedUploadHandler, api::CreateChunkedTransferRequest,
             api::ChunkedFileTransferHandler)
  FAKE_UNARY("FileTransferService", UploadChunk, api::UploadChunkRequest, api::Status)
  grpc::Status UploadChunkStream(grpc::ServerContext* ctx, grpc::ServerReader<api::UploadChunkRequest>* reader,
                                 api::Status* resp) override {
    return core_->ClientStream("/qor.xdr.api.FileTransferService/UploadChunkStream", ctx, reader, resp);
  }
 private:
  std::shared_ptr<Core> core_;
};

class Triage final : public api::TriageArtifactsService::Service {
 public:
  explicit Triage(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  FAKE_UNARY("TriageArtifactsService", CreateUpload, api::CreateUploadRequest, api::CreateUploadResponse)
  grpc::Status UploadFile(grpc::ServerContext* ctx, grpc::ServerReader<api::UploadFileRequest>* reader,
                          api::UploadFileResponse* resp) override {
    return core_->ClientStream("/qor.xdr.api.TriageArtifactsService/UploadFile", ctx, reader, resp);
  }
 private:
  std::shared_ptr<Core> core_;
};

class Shell final : public api::ShellService::Service {
 public:
  explicit Shell(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  // Writes the scripted stream, then records what the client sends until it
  // closes its side.
  grpc::Status StartShell(grpc::ServerContext* ctx,
                          grpc::ServerReaderWriter<api::ShellResponse, api::ShellRequest>* stream) override {
    const std::string method = "/qor.xdr.api.ShellService/StartShell";
    Reply r = core_->Next(method);
    if (r.delay.count() > 0) core_->Delay(ctx, r.delay);
    for (const auto& m : r.stream) {
      api::ShellResponse out;
      out.CopyFrom(*m);
      if (!stream->Write(out)) break;
    }
    api::ShellRequest req;
    while (stream->Read(&req)) core_->Record(method, ctx, req);
    return r.status;
  }
 private:
  std::shared_ptr<Core> core_;
};

#undef FAKE_UNARY

}  // namespace

std::unique_ptr<FakeManagementServer> FakeManagementServer::Start(const FakeServerOptions& options) {
  std::unique_ptr<FakeManagementServer> s(new FakeManagementServer());
  s->core_ = std::make_shared<Core>();
  s->services_.push_back(std::make_unique<Solvane>(s->core_));
  s->services_.push_back(std::make_unique<Commands>(s->core_));
  s->services_.push_back(std::make_unique<Configs>(s->core_));
  s->services_.push_back(std::make_unique<Updates>(s->core_));
  s->services_.push_back(std::make_unique<DupHost>(s->core_));
  s->services_.push_back(std::make_unique<FileTransfer>(s->core_));
  s->services_.push_back(std::make_unique<Triage>(s->core_));
  s->services_.push_back(std::make_unique<Shell>(s->core_));

  std::shared_ptr<grpc::ServerCredentials> creds;
  if (options.tls) {
    grpc::SslServerCredentialsOptions ssl(GRPC_SSL_REQUEST_AND_REQUIRE_CLIENT_CERTIFICATE_AND_VERIFY);
    ssl.pem_root_certs = options.client_ca_pem;
    ssl.pem_key_cert_pairs.push_back({options.server_key_pem, options.server_cert_pem});
    creds = grpc::SslServerCredentials(ssl);
  } else {
    creds = grpc::InsecureServerCredentials();
  }
  grpc::ServerBuilder builder;
  int port = 0;
  builder.AddListeningPort(options.address, creds, &port);
  builder.SetMaxReceiveMessageSize(options.max_receive_bytes);
  for (auto& svc : s->services_) builder.RegisterService(svc.get());
  s->server_ = builder.BuildAndStart();
  if (!s->server_) return nullptr;
  s->port_ = port;
  if (options.address.starts_with("unix:")) {
    s->target_ = options.address;
  } else {
    const std::string host = options.address.substr(0, options.address.rfind(':'));
    s->target_ = host + ":" + std::to_string(port);
  }
  return s;
}

FakeManagementServer::~FakeManagementServer() { Shutdown(); }

void FakeManagementServer::Shutdown() {
  if (!server_) return;
  {
    std::lock_guard lk(core_->mu);
    core_->stopping = true;
  }
  core_->cv.notify_all();
  server_->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(2));
  server_->Wait();
  server_.reset();
}

void FakeManagementServer::Push(const std::string& method, Reply reply) {
  std::lock_guard lk(core_->mu);
  core_->queued[method].push_back(std::move(reply));
}

void FakeManagementServer::SetDefault(const std::string& method, Reply reply) {
  std::lock_guard lk(core_->mu);
  core_->defaults[method] = std::move(reply);
}

std::vector<RecordedCall> FakeManagementServer::Calls(const std::string& method) const {
  std::lock_guard lk(core_->mu);
  if (method.empty()) return core_->calls;
  std::vector<RecordedCall> out;
  for (const auto& c : core_->calls) {
    if (c.method == method) out.push_back(c);
  }
  return out;
}

size_t FakeManagementServer::CallCount(const std::string& method) const {
  std::lock_guard lk(core_->mu);
  size_t n = 0;
  for (const auto& c : core_->calls) n += c.method == method ? 1 : 0;
  return n;
}

bool FakeManagementServer::WaitForCalls(const std::string& method, size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lk(core_->mu);
  return core_->cv.wait_for(lk, timeout, [&] {
    size_t count = 0;
    for (const auto& c : core_->calls) count += c.method == method ? 1 : 0;
    return count >= n;
  });
}

std::vector<RecordedCall> FakeManagementServer::TakeCalls() {
  std::lock_guard lk(core_->mu);
  std::vector<RecordedCall> out;
  out.swap(core_->calls);
  return out;
}

void FakeManagementServer::ClearCalls() {
  std::lock_guard lk(core_->mu);
  core_->calls.clear();
}

}  // namespace fakes
