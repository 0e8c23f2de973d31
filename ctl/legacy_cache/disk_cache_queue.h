// disk_cache_queue.h — the first-in-first-out event cache older agents kept
// on disk, read (and written) so that its events can move to the current
// cache. A directory of numbered segment files of length-prefixed records
// (an item, or a deletion of the segment's oldest live item) and a lock file.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "edr/core/error.h"

namespace travik::ctl::legacy {

const Error& NotOpenedErr();      // "Queue is not opened"
const Error& ErrQueueOverflow();  // "Queue is full"

struct DiskQueueConfig {
  int SegmentSize = 0;  // item records per segment; 4096 when 0
  int MaxSize = 0;      // most items held; 131072 when 0
  bool OverrideOld = false;
};

// The queue of stored byte strings (each item's "Data").
class SegmentQueue {
 public:
  explicit SegmentQueue(DiskQueueConfig config, bool turbo);
  ~SegmentQueue();
  SegmentQueue(const SegmentQueue&) = delete;
  SegmentQueue& operator=(const SegmentQueue&) = delete;

  Result<void> OpenAt(const std::filesystem::path& dir);
  Result<void> Close();
  Result<void> Sync();
  Result<void> Enqueue(const std::string& data);
  Result<std::string> Dequeue();
  int64_t Len() const;
  // Bytes of everything under the queue directory's parent.
  uint64_t Size() const;
  const DiskQueueConfig& Config() const { return config_; }

 private:
  struct Segment;
  Result<void> OpenDir(const std::filesystem::path& dir);
  Result<std::unique_ptr<Segment>> LoadSegment(int64_t number) const;
  Result<std::unique_ptr<Segment>> NewSegment(int64_t number) const;
  Result<void> Append(Segment& seg, std::string_view record);
  Result<void> DropExhaustedHead();
  Result<std::string> DequeueLocked();
  int64_t CountLocked() const;
  void CloseLocked();

  DiskQueueConfig config_;
  bool turbo_;
  std::filesystem::path dir_;
  mutable std::mutex mu_;
  int lockFd_ = -1;
  std::unique_ptr<Segment> first_;
  std::unique_ptr<Segment> last_;  // null when the first segment is also the last
};

// The queue over items of type T, with the encoder that turns them into the
// stored bytes and back.
template <typename T>
struct Encoder {
  std::function<Result<std::string>(const T&)> Encode;
  std::function<Result<T>(const std::string&)> Decode;
};

template <typename T>
class DiskQueue {
 public:
  DiskQueue(Encoder<T> encoder, DiskQueueConfig config = {}, bool os_caching = false)
      : encoder_(std::move(encoder)), queue_(config, os_caching) {}

  Result<void> OpenAt(const std::filesystem::path& dir) { return queue_.OpenAt(dir); }
  Result<void> Close() { return queue_.Close(); }
  Result<void> Sync() { return queue_.Sync(); }
  Result<void> Flush() { return queue_.Sync(); }
  int64_t Len() const { return queue_.Len(); }
  uint64_t Size() const { return queue_.Size(); }
  uint32_t DroppedEvents() const { return dropped_.load(); }

  Result<void> Enqueue(const T& item) {
    auto data = encoder_.Encode(item);
    if (!data) return data.error();
    return queue_.Enqueue(*data);
  }
  Result<void> EnqueueMany(const std::vector<T>& items) {
    for (size_t i = 0; i < items.size(); ++i) {
      if (auto r = Enqueue(items[i]); !r) {
        dropped_.fetch_add(static_cast<uint32_t>(items.size() - i));
        return r;
      }
    }
    return Ok();
  }
  Result<T> Dequeue() {
    auto data = queue_.Dequeue();
    if (!data) return data.error();
    return encoder_.Decode(*data);
  }
  Result<std::vector<T>> DequeueMany(int n) {
    std::vector<T> out;
    for (int i = 0; i < n; ++i) {
      auto item = Dequeue();
      if (!item) break;
      out.push_back(std::move(*item));
    }
    if (out.empty()) return Error("Queue is empty");
    return out;
  }
  std::vector<T> DequeueAll() {
    std::vector<T> out;
    for (auto item = Dequeue(); item; item = Dequeue()) out.push_back(std::move(*item));
    return out;
  }

 private:
  Encoder<T> encoder_;
  SegmentQueue queue_;
  std::atomic<uint32_t> dropped_{0};
};

}  // namespace travik::ctl::legacy
