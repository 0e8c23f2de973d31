#include "edr/pipeline/upload_queue.h"

#include "edr/core/log.h"
#include "edr/pipeline/proto_encoder.h"

namespace travik {

namespace {
constexpr auto kDiskPeriod = std::chrono::milliseconds(500);
constexpr auto kSealPeriod = std::chrono::seconds(1);

// The disk timer runs often enough that a batch is written soon after it is due.
std::chrono::milliseconds DiskPeriod(std::chrono::milliseconds bound) {
  return std::clamp(bound / 4, std::chrono::milliseconds(10), kDiskPeriod);
}
}  // namespace

class UploadQueue::MemoryPick final : public Peeked<UploadBatch> {
 public:
  MemoryPick(UploadQueue* q, std::shared_ptr<const UploadBatch> value, uint64_t id, uint64_t seq, bool weak)
      : q_(q), value_(std::move(value)), id_(id), seq_(seq), weak_(weak) {}
  int64_t Index() const override { return static_cast<int64_t>(id_); }
  bool IsWeak() const override { return weak_; }
  Result<UploadBatch> Pop() override { return q_->PopMemoryPick(*this); }
  Result<UploadBatch> Release() override { return q_->ReleaseMemoryPick(*this); }
  const UploadBatch* Value() const override { return value_.get(); }

 private:
  friend class UploadQueue;
  UploadQueue* q_;
  std::shared_ptr<const UploadBatch> value_;
  uint64_t id_;
  uint64_t seq_;
  bool weak_;
};

UploadQueueOption WithMaxFlushQueueLen(int64_t n) {
  return [n](UploadQueue& q) -> Result<void> {
    q.maxFlushQueueLen_ = n;
    return Ok();
  };
}

UploadQueueOption WithDiskQueueOptions(std::vector<DiskQueueOption> options) {
  return [options = std::move(options)](UploadQueue& q) -> Result<void> {
    auto dq = DiskQueue<UploadBatch>::Make(".", std::make_shared<ProtoEncoder<UploadBatch>>(), options);
    if (!dq) return dq.error();
    q.diskQueue_ = std::move(*dq);
    return Ok();
  };
}

UploadQueueOption WithDiskWriteBound(std::chrono::milliseconds bound) {
  return [bound](UploadQueue& q) -> Result<void> {
    if (bound.count() < 0) return Error("the disk write bound must not be negative");
    q.diskWriteBound_ = bound;
    return Ok();
  };
}

Result<std::unique_ptr<UploadQueue>> UploadQueue::Make(const std::vector<UploadQueueOption>& options) {
  std::unique_ptr<UploadQueue> q(new UploadQueue());
  auto dq = DiskQueue<UploadBatch>::Make(".", std::make_shared<ProtoEncoder<UploadBatch>>());
  if (!dq) return dq.error();
  q->diskQueue_ = std::move(*dq);
  auto reports = DiskQueue<StoredReport>::Make(".", std::make_shared<ProtoEncoder<StoredReport>>());
  if (!reports) return reports.error();
  q->reportQueue_ = std::move(*reports);
  for (const auto& option : options) {
    auto applied = option(*q);
    if (!applied) return applied.error();
  }
  return q;
}

UploadQueue::~UploadQueue() {
  std::lock_guard lk(taskMu_);
  flushTask_.reset();  // requests stop and joins
}

Result<void> UploadQueue::OpenAt(const std::filesystem::path& dir) {
  auto opened = diskQueue_->OpenAt(dir);
  if (!opened) return opened;
  auto reports = reportQueue_->OpenAt(dir / kReportsDir);
  if (!reports) {
    (void)diskQueue_->Close();
    return reports;
  }
  std::lock_guard lk(taskMu_);
  flushTask_.emplace([this](std::stop_token stop) { RunFlushTask(stop); });
  return Ok();
}

void UploadQueue::SetBatchSize(int64_t n) {
  std::lock_guard lk(batchMu_);
  batchSize_ = n;
}

int64_t UploadQueue::BatchSize() const {
  std::lock_guard lk(batchMu_);
  return batchSize_;
}

Result<void> UploadQueue::Enqueue(EndpointEvent event) {
  if (event.event_type() == kZoralReportEventType) {
    // The engine has let go of it: the disk holds it from here on.
    StoredReport report;
    report.set_report(event.parent_event_id());
    auto stored = reportQueue_->Push(report);
    if (!stored) return stored.error().Wrap("unable to store engine report");
    log::Info("Stored engine report for upload");
    return Ok();
  }
  std::lock_guard lk(batchMu_);
  const auto n = static_cast<int64_t>(currentBatch_.size());
  batchFillingRC_.Incr();
  log::Debug("Accepted event, batch {}/{}", n, batchSize_);
  if (n >= batchSize_) SealLocked();
  currentBatch_.push_back(std::move(event));
  return Ok();
}

void UploadQueue::SealLocked() {
  if (currentBatch_.empty()) return;
  UploadBatch batch;
  batch.mutable_events()->Reserve(static_cast<int>(currentBatch_.size()));
  for (auto& e : currentBatch_) *batch.add_events() = std::move(e);
  currentBatch_.clear();
  PushToFlushQueue(std::move(batch));
}

void UploadQueue::PushToFlushQueue(UploadBatch batch) {
  std::lock_guard lk(flushMu_);
  if (static_cast<int64_t>(flushQueue_.size()) >= maxFlushQueueLen_ && !flushQueue_.empty()) {
    const Sealed& oldest = flushQueue_.front();
    if (writingSeq_ == oldest.seq) {
      // Being written to disk: it leaves memory but is not lost unless the write fails.
      writingRotated_ = true;
    } else {
      const int n = oldest.batch->events_size();
      const int64_t total = droppedEventsCount_.fetch_add(n) + n;
      log::Warn("Rotating in-memory flush queue, total events dropped: {}", total);
    }
    flushQueue_.pop_front();
    ++peekGuardId_;
  }
  log::Info("Batch added to disk sync queue ({}/{})", flushQueue_.size(), maxFlushQueueLen_);
  flushQueue_.push_back({std::make_shared<const UploadBatch>(std::move(batch)), nextSeq_++,
                         std::chrono::steady_clock::now()});
}

void UploadQueue::Flush() {
  std::lock_guard lk(batchMu_);
  SealLocked();
}

Result<void> UploadQueue::AcquirePeekToken() {
  std::unique_lock lk(peekMu_);
  if (!peekCv_.wait_for(lk, peekWait_, [&] { return !peekHeld_; })) {
    return Error("timed out waiting for an outstanding pick of the upload queue");
  }
  peekHeld_ = true;
  return Ok();
}

void UploadQueue::ReleasePeekToken() {
  {
    std::lock_guard lk(peekMu_);
    peekHeld_ = false;
  }
  peekCv_.notify_all();
}

// The oldest batch stays in memory while it is written, so that a crash or a
// failed write never leaves it in neither place; only a written batch leaves.
Result<void> UploadQueue::MoveOneToDisk(bool even_if_picked) {
  auto token = AcquirePeekToken();
  if (!token) return token;
  Sealed oldest;
  {
    std::lock_guard lk(flushMu_);
    if (flushQueue_.empty()) {
      ReleasePeekToken();
      return Ok();
    }
    oldest = flushQueue_.front();
    if (!even_if_picked && weakPickedSeq_ == oldest.seq) {
      // Being uploaded right now, and not yet due for the disk.
      log::Debug("Oldest batch is being uploaded, not flushing it to disk yet");
      ReleasePeekToken();
      return Ok();
    }
    writingSeq_ = oldest.seq;
    writingDelivered_ = writingRotated_ = false;
    log::Info("Flushing events to disk {}/{}", flushQueue_.size(), maxFlushQueueLen_);
  }
  auto slot = diskQueue_->PushSlot(*oldest.batch);
  std::optional<DqSlot> duplicate;
  {
    std::lock_guard lk(flushMu_);
    writingSeq_.reset();
    if (!slot) {
      // It stays in memory (unless an overflow took it meanwhile); the loss of
      // durability is counted.
      const int n = oldest.batch->events_size();
      unsavedEventsCount_.fetch_add(n);
      if (writingRotated_) {
        const int64_t total = droppedEventsCount_.fetch_add(n) + n;
        log::Warn("Rotating in-memory flush queue, total events dropped: {}", total);
      }
    } else {
      // Else an overflow took it from memory while it was written: on disk now, it is not lost.
      if (!flushQueue_.empty() && flushQueue_.front().seq == oldest.seq) {
        flushQueue_.pop_front();
        ++peekGuardId_;
      }
      if (writingDelivered_) {
        // Uploaded while it was written: the disk copy would go out a second time.
        duplicate = *slot;
      } else if (weakPickedSeq_ == oldest.seq) {
        weakPickedOnDisk_ = *slot;
      }
    }
  }
  if (duplicate) (void)diskQueue_->Remove(*duplicate);
  ReleasePeekToken();
  if (!slot) {
    log::Err("Unable to push batch to disk: {}", slot.error().message());
    return slot.error();
  }
  return Ok();
}

Result<void> UploadQueue::Sync() {
  std::lock_guard lk(batchMu_);
  SealLocked();
  for (;;) {
    {
      std::lock_guard f(flushMu_);
      if (flushQueue_.empty()) return Ok();
    }
    auto moved = MoveOneToDisk(true);
    if (!moved) return moved;
  }
}

Result<void> UploadQueue::Close() {
  {
    std::lock_guard lk(taskMu_);
    flushTask_.reset();
  }
  (void)Sync();
  (void)reportQueue_->Close();
  return diskQueue_->Close();
}

int64_t UploadQueue::Len() const {
  std::lock_guard lk(flushMu_);
  return diskQueue_->Len() + static_cast<int64_t>(flushQueue_.size());
}

int64_t UploadQueue::InMemory() const {
  std::lock_guard lk(flushMu_);
  return static_cast<int64_t>(flushQueue_.size());
}

Result<std::unique_ptr<Peeked<UploadBatch>>> UploadQueue::PeekImpl(bool weak) {
  if (diskQueue_->Len() > 0) {
    if (weak) {
      log::Info("Weak peeking batch from disk");
    } else {
      log::Info("Peeking batch from disk");
    }
    auto pick = weak ? diskQueue_->PeekWeak() : diskQueue_->Peek();
    if (pick) return std::unique_ptr<Peeked<UploadBatch>>(std::move(*pick));
    if (!pick.error().Is(ErrEOQ())) return pick.error();
    // The disk ran empty meanwhile: the oldest batch is in memory.
  }
  if (!weak) {
    auto token = AcquirePeekToken();
    if (!token) return token.error();
  }
  std::lock_guard lk(flushMu_);
  if (flushQueue_.empty()) {
    if (!weak) ReleasePeekToken();
    return ErrEOQ();
  }
  const Sealed& oldest = flushQueue_.front();
  if (weak) {
    log::Info("Weak peeking batch {} from memory", peekGuardId_);
    weakPickedSeq_ = oldest.seq;
    weakPickedOnDisk_.reset();
  } else {
    log::Info("Peeking batch {} from memory", peekGuardId_);
  }
  return std::unique_ptr<Peeked<UploadBatch>>(
      std::make_unique<MemoryPick>(this, oldest.batch, peekGuardId_, oldest.seq, weak));
}

Result<UploadBatch> UploadQueue::Dequeue() {
  if (diskQueue_->Len() > 0) {
    log::Info("Dequeue batch from disk");
    auto item = diskQueue_->Pop();
    if (item || !item.error().Is(ErrEOQ())) return item;
  }
  auto token = AcquirePeekToken();
  if (!token) return token.error();
  std::unique_lock lk(flushMu_);
  if (flushQueue_.empty()) {
    lk.unlock();
    ReleasePeekToken();
    return ErrEOQ();
  }
  log::Info("Dequeue batch from memory");
  UploadBatch batch = *flushQueue_.front().batch;
  flushQueue_.pop_front();
  ++peekGuardId_;
  lk.unlock();
  ReleasePeekToken();
  return batch;
}

Result<UploadBatch> UploadQueue::PopMemoryPick(MemoryPick& pick) {
  if (!pick.value_) return ErrAlreadyReleased();
  UploadBatch batch = *pick.value_;
  pick.value_.reset();
  std::optional<DqSlot> on_disk;
  {
    std::lock_guard lk(flushMu_);
    if (peekGuardId_ == pick.id_ && !flushQueue_.empty()) {
      log::Info("Batch {} is not rotated in memory, removing", pick.id_);
      flushQueue_.pop_front();
      // Advancing here too keeps any other pick of the same batch from
      // removing the next one.
      ++peekGuardId_;
    } else {
      log::Info("Batch rotated in memory, skip removing");
    }
    if (writingSeq_ == pick.seq_) writingDelivered_ = true;
    if (pick.weak_ && weakPickedSeq_ == pick.seq_) {
      // Written to disk while it was uploaded: delivered now, so the copy goes.
      on_disk = weakPickedOnDisk_;
      weakPickedSeq_.reset();
      weakPickedOnDisk_.reset();
    }
  }
  if (on_disk) (void)diskQueue_->Remove(*on_disk);
  if (pick.weak_) {
    log::Info("Weak peeked batch, no need to release queue on pop");
  } else {
    log::Info("Releasing batch queue on pop");
    ReleasePeekToken();
  }
  return batch;
}

Result<UploadBatch> UploadQueue::ReleaseMemoryPick(MemoryPick& pick) {
  if (!pick.value_) return ErrAlreadyReleased();
  UploadBatch batch = *pick.value_;
  pick.value_.reset();
  if (pick.weak_) {
    {
      std::lock_guard lk(flushMu_);
      if (weakPickedSeq_ == pick.seq_) {
        weakPickedSeq_.reset();
        weakPickedOnDisk_.reset();  // written meanwhile: it waits on disk now
      }
    }
    log::Info("Weak peeked batch, no need to release queue");
  } else {
    log::Info("Releasing batch queue");
    ReleasePeekToken();
  }
  return batch;
}

void UploadQueue::SealTick() {
  const int64_t size = BatchSize();
  const int64_t rate = batchFillingRC_.Rate();
  if (rate > size / 4) {
    log::Debug("Skipping flushing batch to sync, rate too high: ~{} ev/sec", rate);
    return;
  }
  std::lock_guard lk(batchMu_);
  if (static_cast<int64_t>(currentBatch_.size()) >= kMinSealedBatch) {
    log::Debug("Flushing current batch");
    SealLocked();
  } else {
    log::Debug("Skipping flushing batch to sync, not enough events at current batch: {}", currentBatch_.size());
  }
}

bool UploadQueue::OldestIsDue() {
  std::lock_guard lk(flushMu_);
  return !flushQueue_.empty() && std::chrono::steady_clock::now() - flushQueue_.front().at >= diskWriteBound_;
}

void UploadQueue::DiskTick() {
  // Every batch sealed longer ago than the bound goes to disk, also the one
  // under upload: an upload may take up to its deadline.
  while (OldestIsDue()) {
    if (!MoveOneToDisk(true)) return;  // logged there; the next tick tries again
  }
  {
    std::lock_guard lk(flushMu_);
    if (static_cast<int64_t>(flushQueue_.size()) < maxFlushQueueLen_ / 2) {
      log::Debug("Skipping flushing to disk, flush queue is not filled by half ({}/{})", flushQueue_.size(),
                 maxFlushQueueLen_);
      return;
    }
  }
  (void)MoveOneToDisk(false);  // a failure is logged there
}

void UploadQueue::RunFlushTask(std::stop_token stop) {
  std::mutex mu;
  std::condition_variable_any cv;
  const auto disk_period = DiskPeriod(diskWriteBound_);
  auto next_disk = std::chrono::steady_clock::now() + disk_period;
  auto next_seal = std::chrono::steady_clock::now() + kSealPeriod;
  while (!stop.stop_requested()) {
    const auto wake = std::min(next_disk, next_seal);
    {
      std::unique_lock lk(mu);
      cv.wait_until(lk, stop, wake, [] { return false; });
    }
    if (stop.stop_requested()) break;
    const auto now = std::chrono::steady_clock::now();
    if (now >= next_seal) {
      SealTick();
      next_seal = now + kSealPeriod;
    }
    if (now >= next_disk) {
      DiskTick();
      next_disk = now + disk_period;
    }
  }
}

}  // namespace travik
