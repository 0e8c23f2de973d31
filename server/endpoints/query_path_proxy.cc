#include "server/endpoints/query_path_proxy.h"

#include <grpcpp/generic/generic_stub.h>

#include <atomic>
#include <string>

namespace zoral::server {
namespace {

// One call passed on: requests from the outer client go to the inner call, replies come back,
// and the inner call's status ends the outer one. The inner call is held open while either
// direction may still start an operation on it, so it never ends under one of them.
class ForwardedCall final : public grpc::ServerGenericBidiReactor {
 public:
  ForwardedCall(grpc::GenericCallbackServerContext* context, const std::shared_ptr<grpc::Channel>& channel,
                const std::string& path)
      : stub_(channel), inner_(this) {
    inner_context_.set_deadline(context->deadline());
    stub_.PrepareBidiStreamingCall(&inner_context_, path, grpc::StubOptions(), &inner_);
    inner_.AddHold();  // the request direction, until it has ended
    inner_.StartRead(&reply_);
    inner_.StartCall();
    StartRead(&request_);
  }

  // Requests, outer to inner.
  void OnReadDone(bool ok) override {
    if (ok) {
      inner_.StartWrite(&request_);
      return;
    }
    inner_.StartWritesDone();
    inner_.RemoveHold();
  }
  void request_written(bool ok) {
    if (ok) {
      StartRead(&request_);
      return;
    }
    inner_.RemoveHold();  // the inner call has ended; no more requests go to it
  }

  // Replies, inner to outer.
  void reply_read(bool ok) {
    if (!ok) return;
    inner_.AddHold();  // until the reply is written and the next read started
    StartWrite(&reply_);
  }
  void OnWriteDone(bool ok) override {
    if (ok) inner_.StartRead(&reply_);
    else inner_context_.TryCancel();
    inner_.RemoveHold();
  }

  void inner_done(const grpc::Status& status) {
    Finish(status);
    release();
  }
  void OnCancel() override { inner_context_.TryCancel(); }
  void OnDone() override { release(); }

 private:
  class Inner final : public grpc::ClientBidiReactor<grpc::ByteBuffer, grpc::ByteBuffer> {
   public:
    explicit Inner(ForwardedCall* call) : call_(call) {}
    void OnReadDone(bool ok) override { call_->reply_read(ok); }
    void OnWriteDone(bool ok) override { call_->request_written(ok); }
    void OnDone(const grpc::Status& status) override { call_->inner_done(status); }

   private:
    ForwardedCall* call_;
  };

  // Both calls have ended once both have let go.
  void release() {
    if (owners_.fetch_sub(1) == 1) delete this;
  }

  grpc::GenericStub stub_;
  grpc::ClientContext inner_context_;
  Inner inner_;
  grpc::ByteBuffer request_, reply_;
  std::atomic<int> owners_{2};
};

class Unimplemented final : public grpc::ServerGenericBidiReactor {
 public:
  Unimplemented() { Finish(grpc::Status(grpc::StatusCode::UNIMPLEMENTED, "")); }
  void OnDone() override { delete this; }
};

}  // namespace

std::string_view path_without_query(std::string_view path) { return path.substr(0, path.find('?')); }

void QueryPathProxy::set_channel(std::shared_ptr<grpc::Channel> channel) {
  std::lock_guard lock(mu_);
  channel_ = std::move(channel);
}

grpc::ServerGenericBidiReactor* QueryPathProxy::CreateReactor(grpc::GenericCallbackServerContext* context) {
  const std::string& method = context->method();
  std::shared_ptr<grpc::Channel> channel;
  {
    std::lock_guard lock(mu_);
    channel = channel_;
  }
  // Without a query the path is simply unknown; the inner path has none, so nothing loops.
  if (!channel || method.find('?') == std::string::npos) return new Unimplemented();
  return new ForwardedCall(context, channel, std::string(path_without_query(method)));
}

}  // namespace zoral::server
