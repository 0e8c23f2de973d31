// upload_queue.h — turns accepted events into upload batches and holds them
// until they are delivered: a batch being filled, sealed batches in memory, and
// the disk queue for a backlog. Batches leave oldest first. A sealed batch
// reaches the disk within a bound unless it was delivered first, so a crash
// loses no sealed batch older than that. Engine reports are kept apart, each
// on disk before Enqueue returns, until the server acknowledged it.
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
// A stored engine report: the request without its metadata, as a batch is stored.
using StoredReport = qor::xdr::api::UploadZoralReportRequest;

// The event type of an engine report carried in `parent_event_id`.
inline constexpr int64_t kZoralReportEventType = 13000;

class UploadQueue;
using UploadQueueOption = std::function<Result<void>(UploadQueue&)>;
UploadQueueOption WithMaxFlushQueueLen(int64_t n);
UploadQueueOption WithDiskQueueOptions(std::vector<DiskQueueOption> options);
// How long a sealed batch may stay in memory only (one second by default).
UploadQueueOption WithDiskWriteBound(std::chrono::milliseconds bound);

class UploadQueue {
 public:
  static constexpr int64_t kDefaultBatchSize = 1024;
  static constexpr int64_t kDefaultMaxFlushQueueLen = 16;
  // A partial batch is sealed by the flush task only from this many events on.
  static constexpr int64_t kMinSealedBatch = 64;
  static constexpr std::chrono::milliseconds kDefaultDiskWriteBound{1000};
  // The directory of stored reports, inside the queue's directory.
  static constexpr const char* kReportsDir = "reports";

  static Result<std::unique_ptr<UploadQueue>> Make(const std::vector<UploadQueueOption>& options = {});
  ~UploadQueue();
  UploadQueue(const UploadQueue&) = delete;
  UploadQueue& operator=(const UploadQueue&) = delete;

  // Opens the disk queues in `dir` and starts the flush task.
  Result<void> OpenAt(const std::filesystem::path& dir);
  void SetBatchSize(int64_t n);
  int64_t BatchSize() const;
  // An engine report is stored on disk before this returns (its error when it
  // could not be); any other event joins the current batch.
  Result<void> Enqueue(EndpointEvent event);
  // Seals the current batch into memory.
  void Flush();
  // Seals the current batch and writes every batch in memory to disk.
  Result<void> Sync();
  // Stops the flush task, syncs, releases the directory locks.
  Result<void> Close();
  // Batches on disk plus batches in memory; the batch being filled is not counted.
  int64_t Len() const;
  int64_t DroppedEvents() const { return droppedEventsCount_.load(); }
  // Events of batches whose write to disk failed (they stayed in memory).
  int64_t UnsavedEvents() const { return unsavedEventsCount_.load(); }
  int64_t InMemory() const;

  Result<std::unique_ptr<Peeked<UploadBatch>>> Peek() { return PeekImpl(false); }
  Result<std::unique_ptr<Peeked<UploadBatch>>> PeekWeak() { return PeekImpl(true); }
  Result<UploadBatch> Dequeue();

  // One round of each timer of the flush task (run by the task; public so the
  // rules can be exercised without waiting for the timers).
  void SealTick();
  void DiskTick();

  DiskQueue<UploadBatch>& Disk() { return *diskQueue_; }
  // Engine reports waiting for the server, oldest first.
  DiskQueue<StoredReport>& Reports() { return *reportQueue_; }

 private:
  class MemoryPick;
  friend UploadQueueOption WithMaxFlushQueueLen(int64_t n);
  friend UploadQueueOption WithDiskQueueOptions(std::vector<DiskQueueOption> options);
  friend UploadQueueOption WithDiskWriteBound(std::chrono::milliseconds bound);
  UploadQueue() = default;

  // A batch in memory. Shared, so that a pick and a write to disk need no copy.
  struct Sealed {
    std::shared_ptr<const UploadBatch> batch;
    uint64_t seq = 0;
    std::chrono::steady_clock::time_point at;
  };

  Result<std::unique_ptr<Peeked<UploadBatch>>> PeekImpl(bool weak);
  void SealLocked();                 // caller holds batchMu_
  void PushToFlushQueue(UploadBatch batch);
  Result<void> MoveOneToDisk(bool even_if_picked);
  bool OldestIsDue();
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
  std::deque<Sealed> flushQueue_;
  uint64_t peekGuardId_ = 0;
  uint64_t nextSeq_ = 0;
  // The batch under a weak memory pick, and its disk copy once it was written
  // while being uploaded: the pick's pop removes that copy, so it goes out once.
  std::optional<uint64_t> weakPickedSeq_;
  std::optional<DqSlot> weakPickedOnDisk_;
  // The batch being written to disk (it stays in memory until written), and
  // what happened to it meanwhile.
  std::optional<uint64_t> writingSeq_;
  bool writingDelivered_ = false;
  bool writingRotated_ = false;
  int64_t maxFlushQueueLen_ = kDefaultMaxFlushQueueLen;
  std::chrono::milliseconds diskWriteBound_ = kDefaultDiskWriteBound;

  RateCounter batchFillingRC_{std::chrono::seconds(1), 20};
  std::atomic<int64_t> droppedEventsCount_{0};
  std::atomic<int64_t> unsavedEventsCount_{0};
  std::unique_ptr<DiskQueue<UploadBatch>> diskQueue_;
  std::unique_ptr<DiskQueue<StoredReport>> reportQueue_;

  std::mutex taskMu_;
  std::optional<std::jthread> flushTask_;
};

}  // namespace travik
