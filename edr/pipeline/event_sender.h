// event_sender.h — delivers the upload queue's batches to the management
// server, oldest first, removing a batch only once the server took it; engine
// reports travel apart.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "edr/core/work_pool.h"
#include "edr/pipeline/endpoint_info.h"
#include "edr/pipeline/request_contexts.h"
#include "edr/pipeline/task_group.h"
#include "edr/pipeline/upload_queue.h"
#include "qor/xdr/api/solvane_service.grpc.pb.h"

namespace travik {

// The event type of an engine report carried in `parent_event_id`.
inline constexpr int64_t kZoralReportEventType = 13000;

const Error& ServerSideUploadEventsErr();  // "server returned bad status code"

class EventSender final : public Worker {
 public:
  using Client = qor::xdr::api::SolvaneService::StubInterface;
  using ClientSource = std::function<std::shared_ptr<Client>()>;

  EventSender(ClientSource client, std::shared_ptr<const EndpointInfo> info);
  ~EventSender() override;

  void SetUploadQueue(UploadQueue* queue) { orderedEventStorage_.store(queue); }
  void SetBatchSize(int64_t n) { batchSize_.store(n); }
  int64_t BatchSize() const { return batchSize_.load(); }
  uint64_t EventsSent() const { return eventsSent_.load(); }
  // The deadline of every request (60 s).
  void SetRequestTimeout(std::chrono::milliseconds t) { timeout_ = t; }

  OptionalWorkResult DoWork(MessageBus& bus) override;
  std::string Name() const override { return "Event Sender"; }
  void OnTerminate() override { ctxStorage_.CancelAll(); }

  Result<void> UploadEvents(std::vector<EndpointEvent> events);
  Result<void> UploadEventsWithContext(grpc::ClientContext& ctx, std::vector<EndpointEvent> events);
  void SendZoralReport(const EndpointEvent& event);
  // Waits for report uploads in flight (each bounded by its deadline).
  void JoinReports() { reports_.Join(); }

 private:
  Result<void> Upload(grpc::ClientContext& ctx, UploadBatch& request);

  ClientSource client_;
  std::shared_ptr<const EndpointInfo> endpointInfoProvider_;
  RequestContextStore ctxStorage_;
  std::atomic<UploadQueue*> orderedEventStorage_{nullptr};
  std::atomic<int64_t> batchSize_{0};
  std::atomic<uint64_t> eventsSent_{0};
  std::chrono::milliseconds timeout_{60000};
  TaskGroup reports_;
};

}  // namespace travik
