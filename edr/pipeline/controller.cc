#include "edr/pipeline/controller.h"

#include <exception>

#include "edr/core/log.h"
#include "edr/pipeline/management_clients.h"
#include "edr/pipeline/valid_text.h"
#include "proto/describe/describe.h"
#include "qor/xdr/endpoint/linux/linux.pb.h"

namespace travik {

namespace {

std::string TypeName(int64_t type) {
  namespace lx = qor::xdr::endpoint::linux;
  if (type < INT32_MIN || type > INT32_MAX || !lx::EventType_IsValid(static_cast<int>(type))) return "";
  return lx::EventType_Name(static_cast<lx::EventType>(type));
}

}  // namespace

const Error& ErrControllerIsNotConnected() {
  static const Error e("Controller is not connected");
  return e;
}
const Error& ErrNilEventGiven() {
  static const Error e("Event os not valid");
  return e;
}
const Error& ErrEventChannelClosed() {
  static const Error e("Event channel closed");
  return e;
}

bool IsProcessableEvent(int64_t t) { return (t >= 10000 && t <= 10005) || t == kZoralReportEventType; }

Controller::Option Controller::WithDiskUploadQueue(std::shared_ptr<UploadQueue> queue) {
  return [queue = std::move(queue)](Controller& c) {
    c.uploadQueue_ = queue;
    if (c.sender_) c.sender_->SetUploadQueue(queue.get());
  };
}
Controller::Option Controller::WithName(std::string name) {
  return [name = std::move(name)](Controller& c) { c.SetName(name); };
}
Controller::Option Controller::WithBatchSize(int64_t n) {
  return [n](Controller& c) { c.SetBatchSize(n); };
}
Controller::Option Controller::WithoutEventSender(bool flag) {
  return [flag](Controller& c) {
    if (flag) c.sender_.reset();
  };
}

Result<std::shared_ptr<Controller>> Controller::NewController(Context& ctx, std::shared_ptr<const EndpointInfo> info,
                                                              const std::vector<Option>& options) {
  std::shared_ptr<Controller> c(new Controller(ctx));
  c->sender_ = std::make_shared<EventSender>(
      [&ctx]() -> std::shared_ptr<EventSender::Client> {
        auto clients = ctx.Clients();
        return clients ? clients->SolvaneServiceClient : nullptr;
      },
      std::move(info));
  for (const auto& option : options) option(*c);
  if (!c->uploadQueue_) return Error("events controller needs an upload queue");
  c->pool_ = std::make_unique<WorkPool>(c->name_ + "_pool");
  c->pool_->SetDebugMode(ctx.Run.Flags.IsSetNamed("Controller workpool debugging", RunModeFlags::kWorkPool));
  auto opened = c->uploadQueue_->OpenAt((std::filesystem::path(ctx.Runtime.WorkingDir) / "evc2").lexically_normal());
  if (!opened) return opened.error();
  return c;
}

Controller::~Controller() {
  if (pool_) pool_->Stop();
  immediate_.Join();
}

void Controller::SetEventProcessors(EventProcessorCallback cb) {
  log::Info("Event processor callback was set");
  eventProcessorsCallback_ = std::move(cb);
}

void Controller::SetBatchSize(int64_t n) {
  if (uploadQueue_) uploadQueue_->SetBatchSize(n);
}
void Controller::SetSendBatchSize(int64_t n) {
  if (sender_) sender_->SetBatchSize(n);
}
int64_t Controller::ButchSize() const { return sender_ ? sender_->BatchSize() : 0; }

Result<void> Controller::QueueEvent(std::unique_ptr<EndpointEvent> event) {
  if (!event) return Ok();
  event->set_cert_name(context_.GetCertName());
  // Host text that is not UTF-8 would make the whole batch unencodable later.
  MakeTextValid(*event);
  if (eventProcessorsCallback_ && !IsProcessableEvent(event->event_type())) {
    (void)eventProcessorsCallback_(*event);
    Stats.Processed.fetch_add(1);
  }
  if (OnEvent) {
    const EventProcessingResult r = OnEvent(*event);
    if (r.Has(EventProcessingResult::EventFiltered)) Stats.Filtered.fetch_add(1);
    if (r.Has(EventProcessingResult::EventSendImmediately) && sender_) {
      const std::string type = TypeName(event->event_type());
      log::Info("Sending event {} immediately", type);
      std::shared_ptr<EventSender> sender = sender_;
      immediate_.Spawn([sender, type, e = std::move(*event)]() mutable {
        std::vector<EndpointEvent> one;
        one.push_back(std::move(e));
        auto sent = sender->UploadEvents(std::move(one));
        if (!sent) log::Err("Unable to send event {} immediately: {}", type, sent.error().message());
      });
      return Ok();
    }
    // In record-only mode an urgent event is kept with the rest rather than lost.
    if (!r.Has(EventProcessingResult::EventSendImmediately) &&
        (r.Has(EventProcessingResult::EventDropped) || r.Has(EventProcessingResult::EventFiltered))) {
      return Ok();
    }
  }
  auto queued = uploadQueue_->Enqueue(std::move(*event));
  if (!queued) log::Err("Unable to enqueue events {}", queued.error().message());
  return queued;
}

std::string Controller::DescribeFields() const {
  const auto addr = [](const void* p) { return p ? fmt::format("{}", p) : std::string("<nil>"); };
  const auto callback = [&](const EventProcessorCallback& cb) { return addr(cb ? &cb : nullptr); };
  return fmt::format(
      "&{{Debuggable:{{debug:{}}} state:{} uploadQueue:{} eventProcessorsCallback:{} pool:{} sender:{} context:{} "
      "name:{} OnEvent:{} Stats:{{Sent:{} Processed:{} Filtered:{} QueuedFlushes:{}}}}}",
      DebugEnabled(), state_.load(), addr(uploadQueue_.get()), callback(eventProcessorsCallback_),
      addr(pool_.get()), addr(sender_.get()), addr(&context_), name_, callback(OnEvent), Stats.Sent.load(),
      Stats.Processed.load(), Stats.Filtered.load(), Stats.QueuedFlushes.load());
}

OptionalWorkResult Controller::DoWork(MessageBus& bus) {
  log::Debug("Starting events controller loop: {}", DescribeFields());
  log::Debug("Message bus: {}", static_cast<const void*>(&bus));
  if (sender_) {
    auto started = pool_->StartScheduledWorker(sender_, std::chrono::milliseconds(100));
    if (!started) log::Err("Unable to start the event sender: {}", started.error().message());
  }
  pool_->Wait();
  return std::nullopt;
}

void Controller::OnTerminate() {
  if (sender_) sender_->OnTerminate();
  pool_->Stop();
  (void)uploadQueue_->Close();
  state_.store(0);
}

proto::EventControllerStatus Controller::GetStats() const {
  proto::EventControllerStatus s;
  s.set_on_disk(static_cast<uint32_t>(uploadQueue_->Len()));
  s.set_max_cache_size(static_cast<uint32_t>(context_.Run.MaxDiskCacheSize));
  s.set_processed(static_cast<uint32_t>(Stats.Processed.load()));
  s.set_filtered(static_cast<uint32_t>(Stats.Filtered.load()));
  s.set_queued_flushes(static_cast<uint32_t>(Stats.QueuedFlushes.load()));
  s.set_sent(sender_ ? static_cast<uint32_t>(sender_->EventsSent()) : 0);
  return s;
}

Result<void> EventProvider::PostEvent(std::unique_ptr<EndpointEvent> event) {
  EventController* c = controller_.load();
  if (!c) return ErrControllerIsNotConnected();
  if (!event) return ErrNilEventGiven();
  try {
    if (c->State() == 0) return ErrEventChannelClosed();
    return c->QueueEvent(std::move(event));
  } catch (const std::exception& e) {
    log::Err("BUG: {}, trace: {}", e.what(), CaptureStackTrace());
  } catch (...) {
    log::Err("BUG: {}, trace: {}", "unknown fault", CaptureStackTrace());
  }
  return Ok();
}

void PrintEventWithFilter(const EndpointEvent& event, EventProcessingResult result, std::string_view label) {
  std::string line = fmt::format("[{}/{}:{}]: {}", TypeName(event.event_type()), result.String(), label,
                                 eventmodel::Describe(&event));
  if (event.event_type() == 10200 && event.has_process() && event.data().has_process_exec()) {
    line += fmt::format(": parent {}, child {}", event.process().process_id(),
                        event.data().process_exec().target().process_id());
  }
  if (result.Has(EventProcessingResult::EventAccepted)) {
    log::Success("{}", line);
  } else if (result.Has(EventProcessingResult::EventDropped)) {
    log::Warn("{}", line);
  } else {
    log::Debug("{}", line);
  }
}

}  // namespace travik
