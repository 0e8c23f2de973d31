#include "server/endpoints/proto_endpoint.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "core/error/debug_text.h"
#include "core/logging/log.h"
#include "protos/message_codec.h"

// The agent still fills the deprecated single-event field of ProcessEventRequest.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace zoral::server {
namespace {

constexpr auto kReportWait = std::chrono::seconds(60);
// The longest a report stream waits without looking at its client and the server's stop.
constexpr int kStreamPollMillis = 250;

grpc::Status internal(const Error& e) { return {grpc::StatusCode::INTERNAL, e.to_string()}; }

bool too_large(const google::protobuf::Message& m) { return m.ByteSizeLong() > kMaxRequestMessageBytes; }

std::string flatten(const grpc::ByteBuffer& buffer) {
  std::vector<grpc::Slice> slices;
  std::string out;
  if (!buffer.Dump(&slices).ok()) return out;
  out.reserve(buffer.Length());
  for (const grpc::Slice& s : slices) out.append(reinterpret_cast<const char*>(s.begin()), s.size());
  return out;
}

// Wakes on a report file moved into the directory; without it the stream looks every minute.
class NewFilesWatcher {
 public:
  static std::unique_ptr<NewFilesWatcher> watch(const std::string& dir) {
    int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
      log::error("failed to create new files watcher, will use fallback timer: {}", IoError::last().to_string());
      return nullptr;
    }
    if (::inotify_add_watch(fd, dir.c_str(), IN_MOVED_TO | IN_ONLYDIR) < 0) {
      log::error("unable to watch dir, will use fallback timer: {}: {}", debug_quote(dir), IoError::last().to_string());
      ::close(fd);
      return nullptr;
    }
    return std::unique_ptr<NewFilesWatcher>(new NewFilesWatcher(fd));
  }
  ~NewFilesWatcher() { ::close(fd_); }
  int fd() const { return fd_; }
  // True when a file was moved in; drains what is pending.
  bool drain() {
    alignas(inotify_event) char buf[4096];
    bool moved = false;
    for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        if (e->mask & IN_MOVED_TO) moved = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    return moved;
  }

 private:
  explicit NewFilesWatcher(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace

grpc::Status request_too_large(size_t bytes) {
  return {grpc::StatusCode::OUT_OF_RANGE,
          "Received message larger than max (" + std::to_string(bytes) + " vs. " +
              std::to_string(kMaxRequestMessageBytes) + ")"};
}

grpc::Status admit_event(InputQueue& queue, ::qor::xdr::endpoint::Event event) {
  if (!event.has_host()) {
    log::error("Host is not specified in event: {}", debug_quote(event.event_id()));
    return {grpc::StatusCode::INVALID_ARGUMENT, "host is not specified"};
  }
  std::string machine_id = event.host().machine_id();
  std::string cert_name = event.cert_name();
  HostKey key{machine_id, HostPlatformType::Linux};
  Batch batch = Batch::from_proto_event("lin_proto", std::move(cert_name), std::move(machine_id), std::move(event));
  auto sent = queue.try_send(std::move(key), std::move(batch));
  if (!sent) return {grpc::StatusCode::RESOURCE_EXHAUSTED, sent.error().to_string()};
  return grpc::Status::OK;
}

grpc::ServerUnaryReactor* ProtoEndpoint::ProcessEvent(grpc::CallbackServerContext* context,
                                                      const grpc::ByteBuffer* request, grpc::ByteBuffer* response) {
  // The reply is always empty: gzip could not shrink it, and setting up a deflate stream for it
  // cost more than the rest of the call.
  context->set_compression_algorithm(GRPC_COMPRESS_NONE);
  grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
  if (request->Length() > kMaxRequestMessageBytes) {
    reactor->Finish(request_too_large(request->Length()));
    return reactor;
  }
  auto decoded = protos::decode_message_as<zpb::ProcessEventRequest>(flatten(*request));
  if (!decoded) {
    reactor->Finish({grpc::StatusCode::INTERNAL, decoded.error().text()});
    return reactor;
  }
  if (!decoded->has_event()) {
    log::error("Event is not specified, request: {}", debug_quote(decoded->ShortDebugString()));
    reactor->Finish({grpc::StatusCode::INVALID_ARGUMENT, "event is not specified"});
    return reactor;
  }
  grpc::Status status = admit_event(listener_.context().shared.input_queue(), std::move(*decoded->mutable_event()));
  if (status.ok()) {
    // A ZoralResponse without `response` encodes as no bytes at all.
    grpc::Slice empty;
    *response = grpc::ByteBuffer(&empty, 1);
  }
  reactor->Finish(status);
  return reactor;
}

grpc::Status ProtoEndpoint::StartEventProcessing(grpc::ServerContext*,
                                                 grpc::ServerReader<zpb::ProcessEventRequest>* reader,
                                                 zpb::StartEventProcessingResponse*) {
  zpb::ProcessEventRequest request;
  while (reader->Read(&request)) {
    if (too_large(request)) return request_too_large(request.ByteSizeLong());
    if (!request.has_event()) return {grpc::StatusCode::INVALID_ARGUMENT, "event is not specified"};
    protos::strip_to_engine_form(*request.mutable_event());
    grpc::Status status = admit_event(listener_.context().shared.input_queue(), std::move(*request.mutable_event()));
    if (!status.ok()) return status;
    request.Clear();
  }
  return grpc::Status::OK;
}

grpc::Status ProtoEndpoint::zoral_reply(const CommandResult& result, zpb::ZoralResponse* response) const {
  if (!result) return internal(result.error());
  *response = to_zoral_response(*result);
  return grpc::Status::OK;
}

grpc::Status ProtoEndpoint::ProcessJsonEvent(grpc::ServerContext*, const zpb::ProcessJsonEventRequest* request,
                                             zpb::ZoralResponse* response) {
  if (too_large(*request)) return request_too_large(request->ByteSizeLong());
  CommandResult result = listener_.handle_events(request->batch());
  if (!result && result.error().to_string() == kQueueLimitExceeded) {
    return {grpc::StatusCode::RESOURCE_EXHAUSTED, std::string(kQueueLimitExceeded)};
  }
  return zoral_reply(result, response);
}

grpc::Status ProtoEndpoint::Heartbeat(grpc::ServerContext*, const google::protobuf::Empty* request,
                                      zpb::ZoralResponse* response) {
  if (too_large(*request)) return request_too_large(request->ByteSizeLong());
  return zoral_reply(listener_.handle_heartbeat(""), response);
}

grpc::Status ProtoEndpoint::Info(grpc::ServerContext*, const google::protobuf::Empty* request,
                                 zpb::InfoResponse* response) {
  if (too_large(*request)) return request_too_large(request->ByteSizeLong());
  CommandResult result = listener_.handle_info("");
  if (!result) return internal(result.error());
  auto reply = to_info_response(std::move(result).value());
  if (!reply) return internal(reply.error());
  *response = std::move(reply).value();
  return grpc::Status::OK;
}

grpc::Status ProtoEndpoint::Ping(grpc::ServerContext*, const google::protobuf::Empty* request,
                                 zpb::ZoralResponse* response) {
  if (too_large(*request)) return request_too_large(request->ByteSizeLong());
  return zoral_reply(listener_.handle_ping(""), response);
}

grpc::Status ProtoEndpoint::Engine(grpc::ServerContext*, const google::protobuf::StringValue* request,
                                   zpb::ZoralResponse* response) {
  if (too_large(*request)) return request_too_large(request->ByteSizeLong());
  return zoral_reply(listener_.handle_engine(request->value()), response);
}

grpc::Status ProtoEndpoint::Marks(grpc::ServerContext*, const google::protobuf::Empty* request,
                                  zpb::ZoralResponse* response) {
  if (too_large(*request)) return request_too_large(request->ByteSizeLong());
  return zoral_reply(listener_.handle_marks(""), response);
}

grpc::Status ProtoEndpoint::Requests(grpc::ServerContext*, const google::protobuf::Empty* request,
                                     zpb::RequestsResponse* response) {
  if (too_large(*request)) return request_too_large(request->ByteSizeLong());
  CommandResult result = listener_.handle_requests("");
  if (!result) return internal(result.error());
  auto reply = to_requests_response(std::move(result).value());
  if (!reply) return internal(reply.error());
  *response = std::move(reply).value();
  return grpc::Status::OK;
}

grpc::Status ProtoEndpoint::Sizes(grpc::ServerContext*, const google::protobuf::StringValue* request,
                                  zpb::ZoralResponse* response) {
  if (too_large(*request)) return request_too_large(request->ByteSizeLong());
  return zoral_reply(listener_.handle_sizes(request->value()), response);
}

grpc::Status ProtoEndpoint::Solvane(grpc::ServerContext*, const google::protobuf::Empty* request,
                                    zpb::SolvaneResponse* response) {
  if (too_large(*request)) return request_too_large(request->ByteSizeLong());
  CommandResult result = listener_.handle_solvane_verdicts("");
  if (!result) return internal(result.error());
  auto reply = to_solvane_response(std::move(result).value());
  if (!reply) return internal(reply.error());
  *response = std::move(reply).value();
  return grpc::Status::OK;
}

grpc::Status ProtoEndpoint::LiveConfig(grpc::ServerContext*, const google::protobuf::StringValue* request,
                                       zpb::ZoralResponse* response) {
  if (too_large(*request)) return request_too_large(request->ByteSizeLong());
  return zoral_reply(listener_.handle_live_config(request->value()), response);
}

namespace {

// Ends a GetReports call; the claimed reports are delivered only when the reply reached the
// transport, so a client that went away first finds them again at its next fetch.
class ReportsReactor final : public grpc::ServerUnaryReactor {
 public:
  ReportsReactor(grpc::CallbackServerContext* context, ReportClaim claim, grpc::Status status)
      : context_(context), claim_(std::move(claim)) {
    Finish(std::move(status));
  }
  void OnDone() override {
    if (!context_->IsCancelled()) (void)claim_.delivered();  // a failed removal is logged
    delete this;
  }

 private:
  grpc::CallbackServerContext* context_;
  ReportClaim claim_;
};

}  // namespace

grpc::ServerUnaryReactor* ProtoEndpoint::GetReports(grpc::CallbackServerContext* context,
                                                    const zpb::GetReportsRequest* request,
                                                    zpb::ReportsResponse* response) {
  ReportClaim claim;
  auto status = [&]() -> grpc::Status {
    if (too_large(*request)) return request_too_large(request->ByteSizeLong());
    CommandResult result = listener_.handle_get_reports_as_vec(std::to_string(request->count()), claim);
    if (!result) return internal(result.error());
    auto* values = std::get_if<ValuesReply>(&*result);
    if (!values) return {grpc::StatusCode::INTERNAL, "Incorrect ResponseKind for Reports response"};
    for (const serde::Value& v : values->values) {
      std::string text;
      text.reserve(128);
      write_sorted_json(text, v);
      response->add_reports(std::move(text));
    }
    return grpc::Status::OK;
  }();
  if (!status.ok()) claim = ReportClaim();  // nothing handed out
  return new ReportsReactor(context, std::move(claim), std::move(status));
}

grpc::Status ProtoEndpoint::StartReportStreaming(grpc::ServerContext* context,
                                                 const zpb::StartReportStreamingRequest* request,
                                                 grpc::ServerWriter<zpb::ReportResponse>* writer) {
  if (too_large(*request)) return request_too_large(request->ByteSizeLong());
  auto ended = [&] { return context->IsCancelled() || stop_.is_cancelled(); };
  const std::optional<ReportStore>& store = listener_.context().reports;
  if (!store) {
    log::error("file report plugin not found");
    return {grpc::StatusCode::INTERNAL, "file report plugin not found"};
  }
  // Streams take turns: one reads and removes report files at a time.
  std::optional<std::unique_lock<std::timed_mutex>> turn;
  while (!(turn = store->stream_turn(std::chrono::milliseconds(kStreamPollMillis)))) {
    if (ended()) return grpc::Status::OK;
  }
  std::unique_ptr<NewFilesWatcher> watcher;
  if (store->ensure_dir()) watcher = NewFilesWatcher::watch(store->dir());

  while (!ended()) {
    auto claim = store->claim_reports(1);
    if (!claim) {
      log::error("reporting plugin encountered error: {}", claim.error().to_string());
      return internal(claim.error());
    }
    if (claim->reports().empty()) {
      auto until = std::chrono::steady_clock::now() + kReportWait;
      while (!ended() && std::chrono::steady_clock::now() < until) {
        if (!watcher) {
          std::this_thread::sleep_for(std::chrono::milliseconds(kStreamPollMillis));
          continue;
        }
        pollfd p{watcher->fd(), POLLIN, 0};
        if (::poll(&p, 1, kStreamPollMillis) > 0 && watcher->drain()) break;
      }
      continue;
    }
    StoredReport& report = claim->reports().front();
    zpb::ReportResponse item;
    std::string text;
    text.reserve(128);
    write_sorted_json(text, report.value);
    item.set_report(std::move(text));
    if (!writer->Write(item)) {
      log::error("unable to send report in stream: {}: {}", debug_quote(report.path), "channel closed");
      return grpc::Status::OK;
    }
    // Handed over: only now does the file go (a failed removal is logged).
    (void)claim->delivered();
  }
  return grpc::Status::OK;
}

}  // namespace zoral::server
