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

EventSender::~EventSender() { ctxStorage_.CancelAll(); }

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

Result<void> EventSender::SendZoralReport(const StoredReport& report) {
  auto ctx = DefaultGrpcContext(endpointInfoProvider_->GetMachineId(), timeout_);
  StoredContext stored(ctxStorage_, ctx.get());
  StoredReport request = report;
  *request.mutable_metadata() = RequestMeta(*endpointInfoProvider_);
  auto client = client_();
  if (!client) return Error("management server client is not connected");
  qor::xdr::api::Status reply;
  grpc::Status st = client->UploadZoralReport(ctx.get(), request, &reply);
  if (!st.ok()) return StatusError(st);
  if (reply.error_code() != 0) {
    return Error(fmt::format("{}: {}", ServerSideUploadEventsErr().message(), reply.error_code()));
  }
  return Ok();
}

void EventSender::DeliverReports(UploadQueue& queue) {
  // Reports are few; a bound keeps a long backlog from holding up the batches.
  for (int sent = 0; sent < 100 && queue.Reports().Len() > 0; ++sent) {
    auto picked = queue.Reports().PeekWeak();
    if (!picked) {
      if (!picked.error().Is(ErrEOQ())) log::Err("Unable to read stored ZORAL report: {}", picked.error().message());
      return;
    }
    auto& pick = **picked;
    auto result = SendZoralReport(*pick.Value());
    const auto* code = result ? nullptr : result.error().As<grpc::StatusCode>();
    if (code && *code == grpc::StatusCode::UNIMPLEMENTED) {
      // The server takes no reports and never will: keeping them would only pile up.
      log::Debug("ZORAL report interface not implemented: {}", result.error().message());
    } else if (!result) {
      if (!reportsFailing_) log::Err("Unable to send ZORAL report: {}", result.error().message());
      reportsFailing_ = true;
      (void)pick.Release();
      return;
    } else {
      log::Info("Sent ZORAL report");
      reportsFailing_ = false;
    }
    if (auto popped = pick.Pop(); !popped) {
      log::Err("Unable to remove sent ZORAL report: {}", popped.error().message());
      return;
    }
  }
}

Result<void> EventSender::StoreBatchReports(UploadQueue& queue, const Peeked<UploadBatch>& pick) {
  if (reportsStoredFrom_ == pick.Index()) return Ok();
  for (const auto& e : pick.Value()->events()) {
    if (e.event_type() != kZoralReportEventType) continue;
    StoredReport report;
    report.set_report(e.parent_event_id());
    if (auto pushed = queue.Reports().Push(report); !pushed) return pushed.error().Wrap("unable to store engine report");
  }
  reportsStoredFrom_ = pick.Index();
  return Ok();
}

OptionalWorkResult EventSender::DoWork(MessageBus&) {
  UploadQueue* queue = orderedEventStorage_.load();
  if (!queue) return std::nullopt;
  DeliverReports(*queue);
  if (queue->Len() == 0) return std::nullopt;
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
  bool has_reports = false;
  for (const auto& e : pick->Value()->events()) {
    if (e.event_type() == kZoralReportEventType) {
      has_reports = true;
    } else {
      *request.add_events() = e;
    }
  }
  // Batches stored before reports had their own queue may still carry them;
  // they must be safe there before the batch may go.
  if (has_reports) {
    if (auto stored = StoreBatchReports(*queue, *pick); !stored) {
      log::Err("Unable to send ZORAL report: {}", stored.error().message());
      return std::nullopt;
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
      reportsStoredFrom_.reset();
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
  reportsStoredFrom_.reset();
  log::Debug("{} events successfully sent", j);
  eventsSent_.fetch_add(static_cast<uint64_t>(j));
  return std::nullopt;
}

}  // namespace travik
