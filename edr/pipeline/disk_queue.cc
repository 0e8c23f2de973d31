#include "edr/pipeline/disk_queue.h"

namespace travik {

const Error& ErrIsNotOpen() {
  static const Error e("queue is not open");
  return e;
}
const Error& ErrEOQ() {
  static const Error e("queue is empty");
  return e;
}
const Error& ErrAlreadyReleased() {
  static const Error e("item already released or popped");
  return e;
}
const Error& ErrNotPeeked() {
  static const Error e("not peeked");
  return e;
}

DiskQueueOption LimitSize(uint64_t limit_bytes) {
  return [limit_bytes](DiskQueueSettings& s) -> Result<void> {
    s.sizeLimitBytes = limit_bytes;
    return Ok();
  };
}

DiskQueueOption WithLogger(std::shared_ptr<DiskQueueLogger> logger) {
  return [logger = std::move(logger)](DiskQueueSettings& s) -> Result<void> {
    s.logger = logger;
    return Ok();
  };
}

DiskQueueOption InvalidateCache(bool enabled) {
  return [enabled](DiskQueueSettings& s) -> Result<void> {
    s.invalidateCache = enabled;
    return Ok();
  };
}

}  // namespace travik
