// fake_mgmt_server.h — a management server for tests: serves every service the
// agent uses over TLS (client certificate required) or plain gRPC, answers from
// per-method scripts (replies, errors, delays) and records every call with its
// metadata.
#pragma once

#include <google/protobuf/message.h>
#include <grpcpp/grpcpp.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace fakes {

// One scripted answer. Unary methods answer `message` (when set) with
// `status`; server streams write `stream` then finish with `status`.
struct Reply {
  grpc::Status status = grpc::Status::OK;
  std::shared_ptr<const google::protobuf::Message> message;
  std::vector<std::shared_ptr<const google::protobuf::Message>> stream;
  std::chrono::milliseconds delay{0};
};

template <typename M>
Reply Answer(const M& message, std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
  Reply r;
  r.message = std::make_shared<M>(message);
  r.delay = delay;
  return r;
}
inline Reply Fail(grpc::StatusCode code, std::string text, std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
  Reply r;
  r.status = grpc::Status(code, std::move(text));
  r.delay = delay;
  return r;
}

struct RecordedCall {
  std::string method;      // full method name, "/qor.xdr.api.SolvaneService/UploadEvents"
  std::string machine_id;  // the "x-machine-id" header, empty when absent
  std::multimap<std::string, std::string> metadata;
  std::string peer;
  // The request (one per message for client streams, in order).
  std::shared_ptr<google::protobuf::Message> request;
};

struct FakeServerOptions {
  // "127.0.0.1:0" picks a free port; "unix:/path" listens on a unix socket.
  std::string address = "127.0.0.1:0";
  bool tls = true;
  std::string server_cert_pem, server_key_pem;
  // Client certificates must chain to this CA; the handshake fails without one.
  std::string client_ca_pem;
  // Largest request accepted, so that tests can probe the client's own limits.
  int max_receive_bytes = 64 * 1024 * 1024;
};

class FakeManagementServer {
 public:
  static std::unique_ptr<FakeManagementServer> Start(const FakeServerOptions& options);
  ~FakeManagementServer();

  // The address to dial ("127.0.0.1:<port>" or "unix:/path").
  const std::string& Target() const { return target_; }
  int Port() const { return port_; }
  // Stops serving (scripted delays end at once); Start again to come back.
  void Shutdown();

  // Answers queued for `method` (full name); used in order, then the default.
  void Push(const std::string& method, Reply reply);
  // The answer once the queue is empty; unset means OK with an empty message.
  void SetDefault(const std::string& method, Reply reply);

  std::vector<RecordedCall> Calls(const std::string& method = "") const;
  size_t CallCount(const std::string& method) const;
  // Waits until `method` was called at least `n` times; false after `timeout`.
  bool WaitForCalls(const std::string& method, size_t n, std::chrono::milliseconds timeout) const;
  void ClearCalls();
  // The calls recorded so far, removed from the record (a long-running server keeps nothing).
  std::vector<RecordedCall> TakeCalls();

  // Used by the service implementations.
  struct Core;

 private:
  FakeManagementServer() = default;
  std::shared_ptr<Core> core_;
  std::vector<std::unique_ptr<grpc::Service>> services_;
  std::unique_ptr<grpc::Server> server_;
  std::string target_;
  int port_ = 0;
};

// Full method names used by tests.
namespace methods {
inline const std::string kSolvaneHealth = "/qor.xdr.api.SolvaneService/HealthCheck";
inline const std::string kUploadEvents = "/qor.xdr.api.SolvaneService/UploadEvents";
inline const std::string kUploadZoralReport = "/qor.xdr.api.SolvaneService/UploadZoralReport";
inline const std::string kCommandsHealth = "/qor.xdr.api.CommandsService/HealthCheck";
inline const std::string kConfigsHealth = "/qor.xdr.api.EdrConfigsService/HealthCheck";
inline const std::string kUpdatesHealth = "/qor.xdr.api.EdrUpdateService/HealthCheck";
}  // namespace methods

}  // namespace fakes
