// disk_queue.h — a directory of numbered items that survives crashes: one file
// per item, written whole or not at all, guarded by a lock file. Generic over
// the item type through an Encoder.
#pragma once

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "edr/core/error.h"
#include "edr/pipeline/disk_queue_files.h"

namespace travik {

const Error& ErrIsNotOpen();        // "queue is not open"
const Error& ErrEOQ();              // "queue is empty"
const Error& ErrAlreadyReleased();  // "item already released or popped"
const Error& ErrNotPeeked();        // "not peeked"

template <typename T>
class Encoder {
 public:
  virtual ~Encoder() = default;
  virtual Result<T> Decode(std::string_view bytes) const = 0;
  virtual Result<std::string> Encode(const T& item) const = 0;
};

// A pick of the oldest item: it stays queued until Pop; Release gives it back.
template <typename T>
class Peeked {
 public:
  virtual ~Peeked() = default;
  virtual int64_t Index() const = 0;
  virtual bool IsWeak() const = 0;
  virtual Result<T> Pop() = 0;
  virtual Result<T> Release() = 0;
  virtual const T* Value() const = 0;  // null once popped or released
};

enum DiskQueueLogLevel : int { kDqDetail = 0, kDqInfo = 1, kDqError = 2, kDqWarn = 3 };

class DiskQueueLogger {
 public:
  virtual ~DiskQueueLogger() = default;
  virtual void Log(int level, std::string_view text) = 0;
};

struct DiskQueueSettings {
  uint64_t sizeLimitBytes = 0;  // 0: no limit
  std::shared_ptr<DiskQueueLogger> logger;
  bool invalidateCache = false;
  // How long a pop or a rotating push waits for an outstanding strong pick.
  std::chrono::milliseconds pickWait{30000};
};
using DiskQueueOption = std::function<Result<void>(DiskQueueSettings&)>;
DiskQueueOption LimitSize(uint64_t limit_bytes);
DiskQueueOption WithLogger(std::shared_ptr<DiskQueueLogger> logger);
DiskQueueOption InvalidateCache(bool enabled);

template <typename T>
class DiskQueue;

template <typename T>
class DqPicked final : public Peeked<T> {
 public:
  int64_t Index() const override { return itemIdx_; }
  bool IsWeak() const override { return weak_; }
  Result<T> Pop() override { return dq_->PopPick(*this); }
  Result<T> Release() override { return dq_->ReleasePick(*this); }
  const T* Value() const override { return value_ ? &*value_ : nullptr; }
  const std::filesystem::path& ItemPath() const { return itemPath_; }
  uint64_t EncodedValueSize() const { return encodedValueSize_; }

 private:
  friend class DiskQueue<T>;
  DiskQueue<T>* dq_ = nullptr;
  std::filesystem::path itemPath_;
  int64_t itemIdx_ = -1;
  uint64_t generation_ = 0;
  uint64_t encodedValueSize_ = 0;
  bool weak_ = false;
  std::optional<T> value_;
};

// Where a push put an item: its index in the run of indices it was pushed in.
struct DqSlot {
  int64_t index = -1;
  uint64_t generation = 0;
};

// One writer process (the lock file keeps others out), any number of threads.
template <typename T>
class DiskQueue {
 public:
  using Pick = std::unique_ptr<DqPicked<T>>;

  // Touches no file. The directory is made absolute against the current one.
  static Result<std::unique_ptr<DiskQueue>> Make(const std::filesystem::path& dir,
                                                 std::shared_ptr<const Encoder<T>> encoder,
                                                 const std::vector<DiskQueueOption>& options = {}) {
    std::unique_ptr<DiskQueue> q(new DiskQueue(std::filesystem::absolute(dir), std::move(encoder)));
    for (const auto& option : options) {
      auto applied = option(q->settings_);
      if (!applied) return applied.error();
    }
    return q;
  }
  DiskQueue(const DiskQueue&) = delete;
  DiskQueue& operator=(const DiskQueue&) = delete;

  Result<void> OpenAt(const std::filesystem::path& dir) {
    qPath_ = std::filesystem::absolute(dir).lexically_normal();
    return Open();
  }
  Result<void> Open();
  Result<void> Close() {
    std::lock_guard lk(mu_);
    qLock_.reset();
    open_.store(false);
    return Ok();
  }
  bool IsOpen() const { return open_.load(); }

  // Durable when it returns.
  Result<void> Push(const T& item) {
    if (!open_.load()) return ErrIsNotOpen();
    std::unique_lock lk(mu_);
    return PushLocked(lk, item);
  }
  // The same, telling where the item went, so that it can be removed by Remove.
  Result<DqSlot> PushSlot(const T& item) {
    if (!open_.load()) return ErrIsNotOpen();
    std::unique_lock lk(mu_);
    DqSlot slot;
    auto pushed = PushLocked(lk, item, &slot);
    if (!pushed) return pushed.error();
    return slot;
  }
  // Removes the item a push put at `slot`; false when it is gone already.
  Result<bool> Remove(const DqSlot& slot) {
    if (!open_.load()) return ErrIsNotOpen();
    std::lock_guard lk(mu_);
    if (slot.generation != generation_ || !items_.contains(slot.index)) return false;
    auto removed = dq::RemoveDurably(qPath_, dq::ItemName(slot.index));
    if (!removed) return removed.error();
    Forget(slot.index);
    return true;
  }
  Result<void> Enqueue(const T& item) { return Push(item); }
  Result<void> EnqueueMany(const std::vector<T>& items) {
    if (!open_.load()) return ErrIsNotOpen();
    std::unique_lock lk(mu_);
    for (const T& item : items) {
      auto pushed = PushLocked(lk, item);
      if (!pushed) return pushed;
    }
    return Ok();
  }

  Result<T> Pop() {
    if (!open_.load()) return ErrIsNotOpen();
    std::unique_lock lk(mu_);
    return PopLocked(lk);
  }
  Result<T> Dequeue() { return Pop(); }
  // Up to n items in order; stops early without error when the queue runs empty.
  Result<std::vector<T>> DequeueMany(int64_t n) {
    if (!open_.load()) return ErrIsNotOpen();
    std::unique_lock lk(mu_);
    std::vector<T> out;
    for (int64_t i = 0; i < n; ++i) {
      auto item = PopLocked(lk);
      if (!item) {
        if (item.error().Is(ErrEOQ())) break;
        return item.error();
      }
      out.push_back(std::move(*item));
    }
    return out;
  }
  Result<std::vector<T>> DequeueAll() { return DequeueMany(Len()); }

  // A strong pick keeps others from popping or rotating until it is popped or
  // released; a weak one blocks nobody.
  Result<Pick> Peek() { return PeekImpl(false); }
  Result<Pick> PeekWeak() { return PeekImpl(true); }

  int64_t Len() const { return currentLength_.load(); }
  uint64_t SizeBytes() const {
    std::lock_guard lk(mu_);
    return currentSizeBytes_;
  }
  Result<void> Sync() { return Ok(); }
  Result<void> Flush() { return Ok(); }
  const std::filesystem::path& Path() const { return qPath_; }
  uint64_t SizeLimit() const { return settings_.sizeLimitBytes; }

 private:
  friend class DqPicked<T>;
  DiskQueue(std::filesystem::path dir, std::shared_ptr<const Encoder<T>> encoder)
      : qPath_(std::move(dir)), encoder_(std::move(encoder)) {}

  template <typename... Args>
  void Log(int level, fmt::format_string<Args...> f, Args&&... args) const {
    if (settings_.logger) settings_.logger->Log(level, fmt::format(f, std::forward<Args>(args)...));
  }

  Result<void> AcquireToken(std::unique_lock<std::mutex>& lk) {
    // Waiting releases the transaction lock, so the holder can pop its pick.
    if (!cv_.wait_for(lk, settings_.pickWait, [&] { return !strongHeld_; })) {
      return Error("timed out waiting for an outstanding pick of the queue");
    }
    strongHeld_ = true;
    return Ok();
  }
  void ReleaseToken() {
    strongHeld_ = false;
    cv_.notify_all();
  }

  void Forget(int64_t idx) {
    auto it = items_.find(idx);
    if (it == items_.end()) return;
    currentSizeBytes_ -= it->second;
    items_.erase(it);
    currentLength_.store(static_cast<int64_t>(items_.size()));
    if (items_.empty()) {
      // Indices restart at 0; picks of the old run must not match new items.
      tailItemIdx_ = -1;
      ++generation_;
    }
  }

  Result<void> MoveAside(int64_t idx, const std::string& reason) {
    auto moved = dq::SetAsideDurably(qPath_, dq::ItemName(idx), idx);
    if (!moved) return moved.error().Wrap("unable to move unreadable item aside");
    Log(kDqError, "Moved unreadable item {} aside as {}: {}", (qPath_ / dq::ItemName(idx)).string(), *moved, reason);
    Forget(idx);
    return Ok();
  }

  Result<void> PushLocked(std::unique_lock<std::mutex>& lk, const T& item, DqSlot* slot = nullptr);
  Result<Pick> ReadHead(std::unique_lock<std::mutex>& lk, bool weak);
  Result<T> PopPickLocked(DqPicked<T>& pick);
  Result<T> PopLocked(std::unique_lock<std::mutex>& lk) {
    auto pick = ReadHead(lk, false);
    if (!pick) return pick.error();
    return PopPickLocked(**pick);
  }
  Result<Pick> PeekImpl(bool weak) {
    if (!open_.load()) return ErrIsNotOpen();
    std::unique_lock lk(mu_);
    return ReadHead(lk, weak);
  }
  Result<T> PopPick(DqPicked<T>& pick) {
    std::lock_guard lk(mu_);
    return PopPickLocked(pick);
  }
  Result<T> ReleasePick(DqPicked<T>& pick) {
    std::lock_guard lk(mu_);
    if (!pick.value_) return ErrAlreadyReleased();
    T item = std::move(*pick.value_);
    pick.value_.reset();
    if (!pick.weak_) ReleaseToken();
    Log(kDqDetail, "Released peek (weak: {}) lock on item {}", pick.weak_, items_.empty() ? -1 : items_.begin()->first);
    return item;
  }

  std::filesystem::path qPath_;
  std::shared_ptr<const Encoder<T>> encoder_;
  DiskQueueSettings settings_;
  std::optional<dq::DirLock> qLock_;
  std::atomic<bool> open_{false};

  mutable std::mutex mu_;  // the transaction lock
  std::condition_variable cv_;
  bool strongHeld_ = false;  // the peek token
  std::map<int64_t, uint64_t> items_;  // index → encoded size, the items counted
  int64_t tailItemIdx_ = -1;
  uint64_t generation_ = 0;
  uint64_t currentSizeBytes_ = 0;
  std::atomic<int64_t> currentLength_{0};
};

template <typename T>
Result<void> DiskQueue<T>::Open() {
  std::lock_guard lk(mu_);
  std::error_code ec;
  if (!std::filesystem::exists(qPath_, ec)) {
    std::filesystem::create_directories(qPath_, ec);
    if (ec) return Error(fmt::format("mkdir {}: {}", qPath_.string(), ec.message()));
  }
  const auto lock_path = qPath_ / dq::kLockName;
  Log(kDqDetail, "Lock path {}", lock_path.string());
  auto lock = dq::DirLock::Take(lock_path);
  if (!lock) return lock.error();

  std::map<int64_t, uint64_t> found;
  std::vector<std::string> names;
  for (std::filesystem::directory_iterator it(qPath_, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_directory(type_ec)) continue;
    names.push_back(it->path().filename().string());
  }
  if (ec) return Error(fmt::format("list {}: {}", qPath_.string(), ec.message()));

  items_.clear();
  currentSizeBytes_ = 0;
  for (const std::string& name : names) {
    if (name.starts_with(dq::kTempPrefix)) {
      // A write cut short by a crash; it was never acknowledged.
      std::filesystem::remove(qPath_ / name, ec);
      continue;
    }
    if (!name.starts_with(dq::kItemPrefix)) continue;
    auto idx = dq::ParseItemName(name);
    if (!idx) {
      Log(kDqWarn, "Skipping {}: not an item name", (qPath_ / name).string());
      continue;
    }
    const auto path = qPath_ / name;
    uint64_t size = 0;
    if (settings_.invalidateCache) {
      Log(kDqInfo, "Validating item {}", *idx);
      auto read = dq::ReadItemFile(path);
      std::string reason;
      if (!read) {
        Log(kDqError, "File {} didnt pass validation (reading): {{}}{}", path.string(), read.error().message());
        reason = read.error().message();
      } else if (read->missing) {
        continue;
      } else if (auto decoded = encoder_->Decode(read->bytes); !decoded) {
        Log(kDqError, "File {} didnt pass validation (decoding): {{}}{}", path.string(), decoded.error().message());
        reason = decoded.error().message();
      }
      if (!reason.empty()) {
        auto moved = dq::SetAsideDurably(qPath_, name, *idx);
        if (!moved) return moved.error();
        continue;
      }
      size = read->bytes.size();
    } else {
      size = std::filesystem::file_size(path, ec);
      if (ec) return Error(fmt::format("stat {}: {}", path.string(), ec.message()));
    }
    items_[*idx] = size;
    currentSizeBytes_ += size;
  }
  tailItemIdx_ = items_.empty() ? -1 : items_.rbegin()->first;
  currentLength_.store(static_cast<int64_t>(items_.size()));
  qLock_ = std::move(*lock);
  open_.store(true);
  return Ok();
}

template <typename T>
Result<void> DiskQueue<T>::PushLocked(std::unique_lock<std::mutex>& lk, const T& item, DqSlot* slot) {
  auto encoded = encoder_->Encode(item);
  if (!encoded) return encoded.error();
  const uint64_t len = encoded->size();
  const uint64_t limit = settings_.sizeLimitBytes;
  if (limit != 0 && len > limit) {
    // It could never fit: refuse before dropping anything older.
    return Error(fmt::format("item of {} bytes exceeds the queue's size limit of {} bytes", len, limit));
  }
  while (limit != 0 && currentSizeBytes_ + len > limit && !items_.empty()) {
    auto token = AcquireToken(lk);
    if (!token) return token;
    if (items_.empty() || currentSizeBytes_ + len <= limit) {
      ReleaseToken();
      break;
    }
    const int64_t head = items_.begin()->first;
    Log(kDqDetail, "Rotating head element {}, current size: {}, after transaction size: {}", head, currentSizeBytes_,
        currentSizeBytes_ + len);
    auto removed = dq::RemoveDurably(qPath_, dq::ItemName(head));
    if (!removed) {
      ReleaseToken();
      return removed.error();
    }
    Forget(head);
    ReleaseToken();
  }
  const int64_t idx = tailItemIdx_ + 1;
  auto written = dq::WriteDurably(qPath_, dq::TempName(idx), dq::ItemName(idx), *encoded);
  if (!written) return written;
  items_[idx] = len;
  currentSizeBytes_ += len;
  tailItemIdx_ = idx;
  currentLength_.store(static_cast<int64_t>(items_.size()));
  if (slot) *slot = {idx, generation_};
  Log(kDqDetail, "Pushed new item with idx: {}", idx);
  return Ok();
}

template <typename T>
Result<typename DiskQueue<T>::Pick> DiskQueue<T>::ReadHead(std::unique_lock<std::mutex>& lk, bool weak) {
  if (items_.empty()) return ErrEOQ();
  if (!weak) {
    auto token = AcquireToken(lk);
    if (!token) return token.error();
  }
  for (;;) {
    if (items_.empty()) {
      if (!weak) ReleaseToken();
      return ErrEOQ();
    }
    const int64_t idx = items_.begin()->first;
    const auto path = qPath_ / dq::ItemName(idx);
    auto read = dq::ReadItemFile(path);
    Result<void> aside = Ok();
    if (!read) {
      aside = MoveAside(idx, read.error().message());
    } else if (read->missing) {
      Forget(idx);  // removed behind our back; the next one is the head
      continue;
    } else if (auto decoded = encoder_->Decode(read->bytes); !decoded) {
      aside = MoveAside(idx, decoded.error().message());
    } else {
      Log(kDqDetail, "Captured peek lock on item {} (weak: {})", idx, weak);
      Pick pick(new DqPicked<T>());
      pick->dq_ = this;
      pick->itemPath_ = path;
      pick->itemIdx_ = idx;
      pick->generation_ = generation_;
      pick->encodedValueSize_ = read->bytes.size();
      pick->weak_ = weak;
      pick->value_ = std::move(*decoded);
      return pick;
    }
    if (!aside) {
      if (!weak) ReleaseToken();
      return aside.error();
    }
  }
}

template <typename T>
Result<T> DiskQueue<T>::PopPickLocked(DqPicked<T>& pick) {
  if (!pick.value_) return ErrAlreadyReleased();
  T item = std::move(*pick.value_);
  pick.value_.reset();
  const bool present = pick.generation_ == generation_ && items_.contains(pick.itemIdx_);
  if (present) {
    auto removed = dq::RemoveDurably(qPath_, dq::ItemName(pick.itemIdx_));
    if (!removed) {
      if (!pick.weak_) ReleaseToken();
      return removed.error();
    }
    Forget(pick.itemIdx_);
  }
  // Not present: it was rotated out or popped meanwhile; nothing else changes.
  if (!pick.weak_) ReleaseToken();
  Log(kDqDetail, "Released (pop) peek lock on item {}", pick.itemPath_.string());
  return item;
}

}  // namespace travik
