// controller.h — the one path of every event to the management server: stamp,
// hand to the processors, ask the acceptance callback, queue for upload.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "edr/core/core_context.h"
#include "edr/core/debuggable.h"
#include "edr/core/event_processing_result.h"
#include "edr/core/work_pool.h"
#include "edr/pipeline/event_sender.h"
#include "edr/pipeline/task_group.h"
#include "edr/pipeline/upload_queue.h"
#include "ipc.pb.h"

namespace travik {

using ControllerState = int32_t;
using EventProcessorCallback = std::function<EventProcessingResult(EndpointEvent&)>;

const Error& ErrControllerIsNotConnected();  // "Controller is not connected"
const Error& ErrNilEventGiven();             // "Event os not valid"
const Error& ErrEventChannelClosed();         // "Event channel closed"

// Event types that never go to the processing callback.
bool IsProcessableEvent(int64_t event_type);

class EventController {
 public:
  virtual ~EventController() = default;
  virtual void AcceptEvent(std::unique_ptr<EndpointEvent> event) = 0;
  // AcceptEvent that tells when an accepted event could not be queued (an
  // engine report that could not be stored), so that its producer keeps it.
  virtual Result<void> QueueEvent(std::unique_ptr<EndpointEvent> event) {
    AcceptEvent(std::move(event));
    return Ok();
  }
  virtual ControllerState State() const = 0;
};

struct EventControllerStats {
  std::atomic<int32_t> Sent{0}, Processed{0}, Filtered{0}, QueuedFlushes{0};
};

class Controller final : public EventController, public Worker, public Debuggable {
 public:
  using Option = std::function<void(Controller&)>;
  static Option WithDiskUploadQueue(std::shared_ptr<UploadQueue> queue);
  static Option WithName(std::string name);
  static Option WithBatchSize(int64_t n);
  static Option WithoutEventSender(bool flag);

  // The sender reads its client from the context's management clients.
  static Result<std::shared_ptr<Controller>> NewController(Context& ctx, std::shared_ptr<const EndpointInfo> info,
                                                           const std::vector<Option>& options);
  ~Controller() override;

  void AcceptEvent(std::unique_ptr<EndpointEvent> event) override { (void)QueueEvent(std::move(event)); }
  Result<void> QueueEvent(std::unique_ptr<EndpointEvent> event) override;
  ControllerState State() const override { return state_.load(); }

  void SetEventProcessors(EventProcessorCallback cb);
  EventProcessorCallback OnEvent;  // set before events are posted

  void SetBatchSize(int64_t n);
  void SetSendBatchSize(int64_t n);
  int64_t ButchSize() const;
  void SetName(std::string name) { name_ = std::move(name); }
  proto::EventControllerStatus GetStats() const;

  OptionalWorkResult DoWork(MessageBus& bus) override;
  std::string Name() const override { return "Event Controller"; }
  void OnTerminate() override;

  EventControllerStats Stats;
  // Every field by name, for the debug line of the loop's start.
  std::string DescribeFields() const;
  EventSender* Sender() const { return sender_.get(); }
  UploadQueue* Queue() const { return uploadQueue_.get(); }
  WorkPool* Pool() const { return pool_.get(); }

 private:
  explicit Controller(Context& ctx) : context_(ctx) {}

  Context& context_;
  std::atomic<ControllerState> state_{1};
  std::shared_ptr<UploadQueue> uploadQueue_;
  EventProcessorCallback eventProcessorsCallback_;
  std::unique_ptr<WorkPool> pool_;
  std::shared_ptr<EventSender> sender_;
  std::string name_;
  TaskGroup immediate_;
};

class EventProvider {
 public:
  void ConnectToController(EventController* controller) { controller_.store(controller); }
  // Never throws: a fault in the pipeline is logged and swallowed. An event
  // that was accepted but could not be queued (an engine report that could
  // not be stored) gives the queue's error.
  Result<void> PostEvent(std::unique_ptr<EndpointEvent> event);
  // Whether a controller is connected and still takes events.
  bool Accepting() const {
    EventController* c = controller_.load();
    return c != nullptr && c->State() != 0;
  }

 private:
  std::atomic<EventController*> controller_{nullptr};
};

// "[type/verdict:label]: description", at a level chosen by the verdict.
void PrintEventWithFilter(const EndpointEvent& event, EventProcessingResult result, std::string_view label);

}  // namespace travik
