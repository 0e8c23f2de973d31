// upload_queue.h — turns accepted events into upload batches and holds them
// until they are delivered: a batch being filled, sealed batches in memory, and
// the disk queue for a backlog. Batches leave oldest first.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "edr/core/error.h"
#include "edr/pipeline/disk_queue.h"
#include "edr/pipeline/rate_counter.h"
#include "qor/xdr/api/solvane_service.pb.h"

namespace travik {

using UploadBatch = qor::xdr::api::UploadEventsRequest;
using EndpointEvent = qor::xdr::endpoint::Event;

class UploadQueue;
using UploadQueueOption = std::function<Result<void>(UploadQueue&)>;
UploadQueueOption WithMaxFlushQueueLen(int64_t n);
UploadQueueOption WithDiskQueueOptions(std::vector<DiskQueueOption> options);

class UploadQueue {
 public:
  static constexpr int64_t kDefaultBatchSize = 1024;
  static constexpr int64_t kDefaultMaxFlushQueueLen = 16;
  // A partial batch is sealed by the flush task only from this many events on.
  static constexpr int64_t kMinSealedBatch = 64;

  static Result<std::unique_ptr<UploadQueue>> Make(const std::vector<UploadQueueOption>& options = {});
  ~UploadQueue();
  UploadQueue(const UploadQueue&) = delete;
  UploadQueue& operator=(const UploadQueue&) = delete;

  // Opens the disk queue in `dir` and starts the flush task.
  Result<void> OpenAt(const std::filesystem::path& dir);
  void SetBatchSize(int64_t n);
  int64_t BatchSize() const;
  Result<void> Enqueue(EndpointEvent event);
  // Seals the current batch into memory.
  void Flush();
  // Seals the current batch and writes every batch in memory to disk.
  Result<void> Sync();
  // Stops the flush task, syncs, releases the directory lock.
  Result<void> Close();
  // Batches on disk plus batches in memory; the batch being filled is not counted.
  int64_t Len() const;
  int64_t DroppedEvents() const { return droppedEventsCount_.load(); }
  int64_t InMemory() const;

  Result<std::unique_ptr<Peeked<UploadBatch>>> Peek() { return PeekImpl(false); }
  Result<std::unique_ptr<Peeked<UploadBatch>>> PeekWeak() { return PeekImpl(true); }
  Result<UploadBatch> Dequeue();

  // One round of each timer of the flush task (run by the task; public so the
  // rules can be exercised without waiting for the timers).
  void SealTick();
  void DiskTick();

  DiskQueue<UploadBatch>& Disk() { return *diskQueue_; }

 private:
  class MemoryPick;
  friend UploadQueueOption WithMaxFlushQueueLen(int64_t n);
  friend UploadQueueOption WithDiskQueueOptions(std::vector<DiskQueueOption> options);
  UploadQueue() = default;

  Result<std::unique_ptr<Peeked<UploadBatch>>> PeekImpl(bool weak);
  void SealLocked();                 // caller holds batchMu_
  void PushToFlushQueue(UploadBatch batch);
  Result<void> MoveOneToDisk(bool even_if_picked);
  Result<void> AcquirePeekToken();
  void ReleasePeekToken();
  void RunFlushTask(std::stop_token stop);
  Result<UploadBatch> PopMemoryPick(MemoryPick& pick);
  Result<UploadBatch> ReleaseMemoryPick(MemoryPick& pick);

  // Lock order: batchMu_, then the peek token, then flushMu_.
  mutable std::mutex batchMu_;
  std::vector<EndpointEvent> currentBatch_;
  int64_t batchSize_ = kDefaultBatchSize;

  std::mutex peekMu_;
  std::condition_variable peekCv_;
  bool peekHeld_ = false;
  std::chrono::milliseconds peekWait_{30000};

  mutable std::mutex flushMu_;
  std::deque<UploadBatch> flushQueue_;
  uint64_t peekGuardId_ = 0;
  // The guard id of the batch under a weak memory pick, kept in memory while
  // it is being uploaded so that it does not reach the disk and go out twice.
  std::optional<uint64_t> weakPickedId_;
  int64_t maxFlushQueueLen_ = kDefaultMaxFlushQueueLen;

  RateCounter batchFillingRC_{std::chrono::seconds(1), 20};
  std::atomic<int64_t> droppedEventsCount_{0};
  std::unique_ptr<DiskQueue<UploadBatch>> diskQueue_;

  std::mutex taskMu_;
  std::optional<std::jthread> flushTask_;
};

}  // namespace travik
