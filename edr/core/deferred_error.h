// deferred_error.h — an error known at once or later, waited for with or without a time limit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "edr/core/error.h"

namespace travik {

class DeferredError {
 public:
  void SendDone() { Post(std::nullopt); }
  void SendError(Error err) { Post(std::move(err)); }
  void ImmediateError(MaybeError err);
  // Waits for the posted error, keeps it as the immediate one and returns it.
  MaybeError WaitError();
  // The same, giving up after `timeout` (nullopt when nothing was posted).
  std::optional<MaybeError> WaitErrorFor(std::chrono::nanoseconds timeout);
  MaybeError GetError() const;

 private:
  void Post(MaybeError err);
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::optional<MaybeError> slot_;
  MaybeError immediate_;
};

}  // namespace travik
