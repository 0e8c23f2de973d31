#include "edr/core/deferred_error.h"

namespace travik {

void DeferredError::Post(MaybeError err) {
  std::unique_lock lk(mu_);
  cv_.wait(lk, [&] { return !slot_.has_value(); });
  slot_ = std::move(err);
  cv_.notify_all();
}

void DeferredError::ImmediateError(MaybeError err) {
  std::lock_guard lk(mu_);
  immediate_ = std::move(err);
}

MaybeError DeferredError::WaitError() {
  std::unique_lock lk(mu_);
  cv_.wait(lk, [&] { return slot_.has_value(); });
  immediate_ = std::move(*slot_);
  slot_.reset();
  cv_.notify_all();
  return immediate_;
}

std::optional<MaybeError> DeferredError::WaitErrorFor(std::chrono::nanoseconds timeout) {
  std::unique_lock lk(mu_);
  if (!cv_.wait_for(lk, timeout, [&] { return slot_.has_value(); })) return std::nullopt;
  immediate_ = std::move(*slot_);
  slot_.reset();
  cv_.notify_all();
  return immediate_;
}

MaybeError DeferredError::GetError() const {
  std::lock_guard lk(mu_);
  return immediate_;
}

}  // namespace travik
