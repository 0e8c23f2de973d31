#include "ctl/legacy_cache/disk_cache_queue.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <regex>

#include "ctl/legacy_cache/store_buffer.h"
#include "edr/core/file_util.h"
#include "edr/core/log.h"

namespace travik::ctl::legacy {
namespace {

namespace fs = std::filesystem;

constexpr char kLockName[] = "lock.lock";

std::string SegmentName(int64_t number) { return fmt::format("{:013d}.dque", number); }

std::optional<int64_t> SegmentNumber(const std::string& name) {
  static const std::regex pattern("^([0-9]+)\\.dque$");
  std::smatch m;
  if (!std::regex_match(name, m, pattern) || m[1].length() > 18) return std::nullopt;
  return std::stoll(m[1].str());
}

void PutLength(std::string& out, uint32_t n) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
}

}  // namespace

const Error& NotOpenedErr() {
  static const Error err("Queue is not opened");
  return err;
}

const Error& ErrQueueOverflow() {
  static const Error err("Queue is full");
  return err;
}

struct SegmentQueue::Segment {
  int64_t number = 0;
  int64_t records = 0;             // item records written, taken or not
  std::deque<std::string> live;    // the items not taken yet, oldest first
  int fd = -1;                     // open for appending
  ~Segment() {
    if (fd >= 0) ::close(fd);
  }
};

SegmentQueue::SegmentQueue(DiskQueueConfig config, bool turbo) : config_(config), turbo_(turbo) {
  if (config_.SegmentSize == 0) config_.SegmentSize = 4096;
  if (config_.MaxSize == 0) config_.MaxSize = 131072;
}

SegmentQueue::~SegmentQueue() {
  std::lock_guard lk(mu_);
  CloseLocked();
}

void SegmentQueue::CloseLocked() {
  first_.reset();
  last_.reset();
  if (lockFd_ >= 0) ::close(lockFd_);
  lockFd_ = -1;
}

Result<std::unique_ptr<SegmentQueue::Segment>> SegmentQueue::LoadSegment(int64_t number) const {
  const fs::path path = dir_ / SegmentName(number);
  auto bytes = ReadFile(path);
  if (!bytes) return bytes.error();
  auto seg = std::make_unique<Segment>();
  seg->number = number;
  std::string_view in = *bytes;
  while (!in.empty()) {
    if (in.size() < 4) return Error(fmt::format("segment {} is damaged: length cut short", path.string()));
    uint32_t len = 0;
    for (int i = 3; i >= 0; --i) len = (len << 8) | static_cast<uint8_t>(in[static_cast<size_t>(i)]);
    in.remove_prefix(4);
    if (len == 0) {
      if (seg->live.empty()) {
        return Error(fmt::format("segment {} is damaged: more deletions than items", path.string()));
      }
      seg->live.pop_front();
      continue;
    }
    if (in.size() < len) return Error(fmt::format("segment {} is damaged: item cut short", path.string()));
    auto data = DecodeStoreBuffer(in.substr(0, len));
    if (!data) return data.error().Wrap(fmt::format("segment {} is damaged", path.string()));
    seg->live.push_back(std::move(*data));
    ++seg->records;
    in.remove_prefix(len);
  }
  seg->fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (seg->fd < 0) return ErrnoError("open " + path.string(), errno);
  return seg;
}

Result<std::unique_ptr<SegmentQueue::Segment>> SegmentQueue::NewSegment(int64_t number) const {
  const fs::path path = dir_ / SegmentName(number);
  auto seg = std::make_unique<Segment>();
  seg->number = number;
  seg->fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (seg->fd < 0) return ErrnoError("create " + path.string(), errno);
  return seg;
}

Result<void> SegmentQueue::Append(Segment& seg, std::string_view record) {
  for (size_t done = 0; done < record.size();) {
    const ssize_t n = ::write(seg.fd, record.data() + done, record.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrnoError("write " + (dir_ / SegmentName(seg.number)).string(), errno);
    done += static_cast<size_t>(n);
  }
  if (!turbo_ && ::fsync(seg.fd) != 0) return ErrnoError("sync " + (dir_ / SegmentName(seg.number)).string(), errno);
  return Ok();
}

Result<void> SegmentQueue::OpenDir(const fs::path& dir) {
  std::error_code ec;
  if (!fs::exists(dir, ec)) {
    if (::mkdir(dir.c_str(), 0755) != 0) return ErrnoError("mkdir " + dir.string(), errno);
  }
  const fs::path lock_path = dir / kLockName;
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return ErrnoError("open " + lock_path.string(), errno);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    return Error::WithDetail(fmt::format("lock {}: {}", lock_path.string(), std::strerror(err)), err);
  }
  lockFd_ = fd;
  std::vector<int64_t> numbers;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec)) continue;
    if (auto n = SegmentNumber(it->path().filename().string())) numbers.push_back(*n);
  }
  if (ec) return Error(fmt::format("read {}: {}", dir.string(), ec.message()));
  std::sort(numbers.begin(), numbers.end());
  if (numbers.empty()) {
    auto seg = NewSegment(1);
    if (!seg) return seg.error();
    first_ = std::move(*seg);
    return Ok();
  }
  auto first = LoadSegment(numbers.front());
  if (!first) return first.error();
  first_ = std::move(*first);
  if (numbers.back() != numbers.front()) {
    auto last = LoadSegment(numbers.back());
    if (!last) return last.error();
    last_ = std::move(*last);
  }
  return DropExhaustedHead();
}

// A first segment whose every item record was written and taken is deleted;
// reading goes on with the next number.
Result<void> SegmentQueue::DropExhaustedHead() {
  while (first_->records >= config_.SegmentSize && first_->live.empty()) {
    const int64_t next = first_->number + 1;
    const fs::path path = dir_ / SegmentName(first_->number);
    first_.reset();
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return ErrnoError("remove " + path.string(), errno);
    if (!last_) {
      auto seg = NewSegment(next);
      if (!seg) return seg.error();
      first_ = std::move(*seg);
    } else if (last_->number == next) {
      first_ = std::move(last_);
    } else {
      auto seg = LoadSegment(next);
      if (!seg) return seg.error();
      first_ = std::move(*seg);
    }
  }
  return Ok();
}

Result<void> SegmentQueue::OpenAt(const fs::path& dir) {
  log::Info("Opening disk queue at {}", dir.string());
  std::lock_guard lk(mu_);
  std::error_code ec;
  if (config_.OverrideOld && fs::exists(dir, ec)) {
    fs::remove_all(dir, ec);
    if (ec) return Error(fmt::format("remove {}: {}", dir.string(), ec.message()));
  }
  if (lockFd_ >= 0) return Ok();
  dir_ = dir;
  auto opened = OpenDir(dir);
  if (!opened) {
    CloseLocked();
    // A queue another process holds is left alone.
    if (const int* err = opened.error().As<int>(); err && *err == EWOULDBLOCK) return opened;
    // Damaged or unreadable: its items are lost, the queue starts again empty.
    fs::remove_all(dir, ec);
    opened = OpenDir(dir);
    if (!opened) {
      CloseLocked();
      return Error("Unable to init driver: " + opened.error().message());
    }
  }
  if (turbo_) log::Debug("Disk queue {} in turbo mode", dir.string());
  const int64_t count = CountLocked();
  if (count > config_.MaxSize) {
    const int64_t extra = count - config_.MaxSize;
    log::Warn("Disk queue size is too large (current size {}, max size {}), dropping extra {} events", count,
              config_.MaxSize, extra);
    for (int64_t i = 0; i < extra; ++i) (void)DequeueLocked();
  }
  return Ok();
}

int64_t SegmentQueue::CountLocked() const {
  if (!first_) return 0;
  if (!last_) return static_cast<int64_t>(first_->live.size());
  return static_cast<int64_t>(first_->live.size() + last_->live.size()) +
         config_.SegmentSize * (last_->number - first_->number - 1);
}

int64_t SegmentQueue::Len() const {
  std::lock_guard lk(mu_);
  return CountLocked();
}

Result<void> SegmentQueue::Enqueue(const std::string& data) {
  std::lock_guard lk(mu_);
  if (!first_) return NotOpenedErr();
  const int64_t count = CountLocked();
  if (count >= config_.MaxSize) {
    return Error::WithCause(
        fmt::format("Queue overflow: current size {}, max size {}: {}", count, config_.MaxSize,
                    ErrQueueOverflow().message()),
        ErrQueueOverflow());
  }
  Segment* tail = last_ ? last_.get() : first_.get();
  if (tail->records >= config_.SegmentSize) {
    auto seg = NewSegment(tail->number + 1);
    if (!seg) return seg.error();
    last_ = std::move(*seg);
    tail = last_.get();
  }
  const std::string payload = EncodeStoreBuffer(data);
  std::string record;
  PutLength(record, static_cast<uint32_t>(payload.size()));
  record += payload;
  if (auto r = Append(*tail, record); !r) return r;
  tail->live.push_back(data);
  ++tail->records;
  return Ok();
}

Result<std::string> SegmentQueue::Dequeue() {
  std::lock_guard lk(mu_);
  return DequeueLocked();
}

Result<std::string> SegmentQueue::DequeueLocked() {
  if (!first_) return NotOpenedErr();
  if (first_->live.empty()) return Error("Queue is empty");
  std::string record;
  PutLength(record, 0);
  if (auto r = Append(*first_, record); !r) return r.error();
  std::string data = std::move(first_->live.front());
  first_->live.pop_front();
  if (auto r = DropExhaustedHead(); !r) return r.error();
  return data;
}

Result<void> SegmentQueue::Sync() {
  std::lock_guard lk(mu_);
  if (!first_) return NotOpenedErr();
  if (!turbo_) return Ok();
  log::Info("Syncing disk queue");
  for (Segment* seg : {first_.get(), last_.get()}) {
    if (seg && ::fsync(seg->fd) != 0) return ErrnoError("sync " + (dir_ / SegmentName(seg->number)).string(), errno);
  }
  return Ok();
}

Result<void> SegmentQueue::Close() {
  if (auto synced = Sync(); !synced) return synced;
  std::lock_guard lk(mu_);
  CloseLocked();
  return Ok();
}

uint64_t SegmentQueue::Size() const {
  uint64_t total = 0;
  std::error_code ec;
  const fs::path parent = dir_.parent_path();
  for (fs::recursive_directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code size_ec;
    if (it->is_regular_file(size_ec)) {
      const auto size = it->file_size(size_ec);
      if (!size_ec) total += size;
    }
  }
  return total;
}

}  // namespace travik::ctl::legacy
