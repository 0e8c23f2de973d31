// event_sender.h — delivers the upload queue's batches to the management
// server, oldest first, removing a batch only once the server took it; engine
// reports travel apart, each removed from its own queue once acknowledged.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "edr/core/work_pool.h"
#include "edr/pipeline/endpoint_info.h"
#include "edr/pipeline/request_contexts.h"
#include "edr/pipeline/upload_queue.h"
#include "qor/xdr/api/solvane_service.grpc.pb.h"

namespace travik {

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
  // Sends one stored report; success only when the server acknowledged it.
  Result<void> SendZoralReport(const StoredReport& report);

 private:
  Result<void> Upload(grpc::ClientContext& ctx, UploadBatch& request);
  // Sends the stored reports, oldest first, until one fails.
  void DeliverReports(UploadQueue& queue);
  // Moves the reports of a batch stored by an older agent to the report
  // queue, once per batch.
  Result<void> StoreBatchReports(UploadQueue& queue, const Peeked<UploadBatch>& pick);

  ClientSource client_;
  std::shared_ptr<const EndpointInfo> endpointInfoProvider_;
  RequestContextStore ctxStorage_;
  std::atomic<UploadQueue*> orderedEventStorage_{nullptr};
  std::atomic<int64_t> batchSize_{0};
  std::atomic<uint64_t> eventsSent_{0};
  std::chrono::milliseconds timeout_{60000};
  bool reportsFailing_ = false;  // one error line per run of failures
  std::optional<int64_t> reportsStoredFrom_;  // the disk batch whose reports were moved
};

}  // namespace travik
