#include "edr/pipeline/upload_queue.h"

#include "edr/core/log.h"
#include "edr/pipeline/proto_encoder.h"

namespace travik {

namespace {
constexpr auto kDiskPeriod = std::chrono::milliseconds(500);
constexpr auto kSealPeriod = std::chrono::seconds(1);
}  // namespace

class UploadQueue::MemoryPick final : public Peeked<UploadBatch> {
 public:
  MemoryPick(UploadQueue* q, UploadBatch value, uint64_t id, bool weak) : q_(q), value_(std::move(value)), id_(id), weak_(weak) {}
  int64_t Index() const override { return static_cast<int64_t>(id_); }
  bool IsWeak() const override { return weak_; }
  Result<UploadBatch> Pop() override { return q_->PopMemoryPick(*this); }
  Result<UploadBatch> Release() override { return q_->ReleaseMemoryPick(*this); }
  const UploadBatch* Value() const override { return value_ ? &*value_ : nullptr; }

 private:
  friend class UploadQueue;
  UploadQueue* q_;
  std::optional<UploadBatch> value_;
  uint64_t id_;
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

Result<std::unique_ptr<UploadQueue>> UploadQueue::Make(const std::vector<UploadQueueOption>& options) {
  std::unique_ptr<UploadQueue> q(new UploadQueue());
  auto dq = DiskQueue<UploadBatch>::Make(".", std::make_shared<ProtoEncoder<UploadBatch>>());
  if (!dq) return dq.error();
  q->diskQueue_ = std::move(*dq);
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
    const int64_t total = droppedEventsCount_.fetch_add(flushQueue_.front().events_size()) + flushQueue_.front().events_size();
    log::Warn("Rotating in-memory flush queue, total events dropped: {}", total);
    flushQueue_.pop_front();
    ++peekGuardId_;
  }
  log::Info("Batch added to disk sync queue ({}/{})", flushQueue_.size(), maxFlushQueueLen_);
  flushQueue_.push_back(std::move(batch));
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

Result<void> UploadQueue::MoveOneToDisk(bool even_if_picked) {
  auto token = AcquirePeekToken();
  if (!token) return token;
  UploadBatch batch;
  {
    std::unique_lock lk(flushMu_);
    if (flushQueue_.empty()) {
      lk.unlock();
      ReleasePeekToken();
      return Ok();
    }
    if (!even_if_picked && weakPickedId_ == peekGuardId_) {
      // Being uploaded right now; moving it would send it twice.
      log::Debug("Oldest batch is being uploaded, not flushing it to disk yet");
      lk.unlock();
      ReleasePeekToken();
      return Ok();
    }
    const size_t before = flushQueue_.size();
    batch = std::move(flushQueue_.front());
    flushQueue_.pop_front();
    ++peekGuardId_;
    lk.unlock();
    log::Info("Flushing events to disk {}/{}", before, maxFlushQueueLen_);
  }
  auto pushed = diskQueue_->Push(batch);
  ReleasePeekToken();
  if (!pushed) {
    log::Err("Unable to push batch to disk: {}", pushed.error().message());
    return pushed;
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
  if (weak) {
    log::Info("Weak peeking batch {} from memory", peekGuardId_);
    weakPickedId_ = peekGuardId_;
  } else {
    log::Info("Peeking batch {} from memory", peekGuardId_);
  }
  return std::unique_ptr<Peeked<UploadBatch>>(
      std::make_unique<MemoryPick>(this, flushQueue_.front(), peekGuardId_, weak));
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
  UploadBatch batch = std::move(flushQueue_.front());
  flushQueue_.pop_front();
  ++peekGuardId_;
  lk.unlock();
  ReleasePeekToken();
  return batch;
}

Result<UploadBatch> UploadQueue::PopMemoryPick(MemoryPick& pick) {
  if (!pick.value_) return ErrAlreadyReleased();
  UploadBatch batch = std::move(*pick.value_);
  pick.value_.reset();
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
    if (pick.weak_ && weakPickedId_ == pick.id_) weakPickedId_.reset();
  }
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
  UploadBatch batch = std::move(*pick.value_);
  pick.value_.reset();
  if (pick.weak_) {
    {
      std::lock_guard lk(flushMu_);
      if (weakPickedId_ == pick.id_) weakPickedId_.reset();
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

void UploadQueue::DiskTick() {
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
  auto next_disk = std::chrono::steady_clock::now() + kDiskPeriod;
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
      next_disk = now + kDiskPeriod;
    }
  }
}

}  // namespace travik
