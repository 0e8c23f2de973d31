#include "edr/pipeline/event_sender.h"

#include "edr/core/log.h"

namespace travik {

namespace {

Error StatusError(const grpc::Status& st) {
  return Error::WithDetail(fmt::format("rpc error: code = {} desc = {}", static_cast<int>(st.error_code()),
                                       st.error_message()),
                           st.error_code());
}

bool Contains(const std::string& text, std::string_view what) { return text.find(what) != std::string::npos; }

// A batch holding text that is not UTF-8 can never be delivered.
bool EncodesCleanly(const UploadBatch& batch) {
  UploadBatch copy;
  return copy.ParseFromString(batch.SerializeAsString());
}

}  // namespace

const Error& ServerSideUploadEventsErr() {
  static const Error e("server returned bad status code");
  return e;
}

EventSender::EventSender(ClientSource client, std::shared_ptr<const EndpointInfo> info)
    : client_(std::move(client)), endpointInfoProvider_(std::move(info)) {}

EventSender::~EventSender() {
  ctxStorage_.CancelAll();
  reports_.Join();
}

Result<void> EventSender::Upload(grpc::ClientContext& ctx, UploadBatch& request) {
  *request.mutable_metadata() = RequestMeta(*endpointInfoProvider_);
  log::Info("Uploading {} events", request.events_size());
  auto client = client_();
  if (!client) return Error("management server client is not connected");
  qor::xdr::api::Status reply;
  grpc::Status st = client->UploadEvents(&ctx, request, &reply);
  if (!st.ok()) {
    if (st.error_code() != grpc::StatusCode::DEADLINE_EXCEEDED && st.error_code() != grpc::StatusCode::CANCELLED &&
        !EncodesCleanly(request)) {
      return Error("string field contains invalid UTF-8");
    }
    return StatusError(st);
  }
  if (reply.error_code() != 0) {
    log::Err("Unable to send events, status code: {}", reply.error_code());
    return ServerSideUploadEventsErr();
  }
  log::Info("{} events successfully uploaded", request.events_size());
  return Ok();
}

Result<void> EventSender::UploadEventsWithContext(grpc::ClientContext& ctx, std::vector<EndpointEvent> events) {
  UploadBatch request;
  for (auto& e : events) *request.add_events() = std::move(e);
  return Upload(ctx, request);
}

Result<void> EventSender::UploadEvents(std::vector<EndpointEvent> events) {
  auto ctx = DefaultGrpcContext(endpointInfoProvider_->GetMachineId(), timeout_);
  StoredContext stored(ctxStorage_, ctx.get());
  return UploadEventsWithContext(*ctx, std::move(events));
}

void EventSender::SendZoralReport(const EndpointEvent& event) {
  auto ctx = DefaultGrpcContext(endpointInfoProvider_->GetMachineId(), timeout_);
  StoredContext stored(ctxStorage_, ctx.get());
  qor::xdr::api::UploadZoralReportRequest request;
  *request.mutable_metadata() = RequestMeta(*endpointInfoProvider_);
  request.set_report(event.parent_event_id());
  auto client = client_();
  if (!client) {
    log::Err("Unable to send ZORAL report: {}", "management server client is not connected");
    return;
  }
  qor::xdr::api::Status reply;
  grpc::Status st = client->UploadZoralReport(ctx.get(), request, &reply);
  if (st.error_code() == grpc::StatusCode::UNIMPLEMENTED) {
    log::Debug("ZORAL report interface not implemented: {}", StatusError(st).message());
  } else if (!st.ok()) {
    log::Err("Unable to send ZORAL report: {}", StatusError(st).message());
  } else {
    log::Info("Sent ZORAL report");
  }
}

OptionalWorkResult EventSender::DoWork(MessageBus&) {
  UploadQueue* queue = orderedEventStorage_.load();
  if (!queue || queue->Len() == 0) return std::nullopt;
  auto picked = queue->PeekWeak();
  if (!picked) {
    if (picked.error().Is(ErrEOQ())) {
      log::Debug("Nothing to send");
    } else {
      log::Err("Unable to dequeue events: {}", picked.error().message());
    }
    return std::nullopt;
  }
  std::unique_ptr<Peeked<UploadBatch>> pick = std::move(*picked);
  struct ReleaseOnExit {
    Peeked<UploadBatch>& p;
    ~ReleaseOnExit() { (void)p.Release(); }
  } release{*pick};

  if (pick->Value()->events_size() == 0) {
    log::Warn("Filtered empty batch");
    (void)pick->Pop();
    return std::nullopt;
  }
  UploadBatch request;
  for (const auto& e : pick->Value()->events()) {
    if (e.event_type() == kZoralReportEventType) {
      reports_.Spawn([this, e] { SendZoralReport(e); });
    } else {
      *request.add_events() = e;
    }
  }
  const int j = request.events_size();
  auto ctx = DefaultGrpcContext(endpointInfoProvider_->GetMachineId(), timeout_);
  StoredContext stored(ctxStorage_, ctx.get());
  auto uploaded = Upload(*ctx, request);
  if (!uploaded) {
    const Error& err = uploaded.error();
    const auto* code = err.As<grpc::StatusCode>();
    if (err.Is(ServerSideUploadEventsErr())) {
      log::Err("Uploading error: {}", err.message());
    } else if (Contains(err.message(), "string field contains invalid UTF-8") ||
               Contains(err.message(), "error calling MarshalJSON for type models.Event")) {
      log::Warn("An error occurred while uploading some events: {}", err.message());
      log::Err("Corrupted batch detected, dropping events. Tis is a BUG, please, report one to maintainers!");
      (void)pick->Pop();
    } else if ((code && (*code == grpc::StatusCode::DEADLINE_EXCEEDED || *code == grpc::StatusCode::CANCELLED)) ||
               Contains(err.message(), "context deadline exceeded")) {
      log::Err("Connection timed out while uploading {} events", j);
    } else {
      log::Err("An error occurred while uploading some events: {}", err.message());
    }
    return std::nullopt;
  }
  auto popped = pick->Pop();
  if (!popped) {
    WorkResult r;
    r.Error = popped.error();
    return r;
  }
  log::Debug("{} events successfully sent", j);
  eventsSent_.fetch_add(static_cast<uint64_t>(j));
  return std::nullopt;
}

}  // namespace travik
