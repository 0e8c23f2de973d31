#include "edr/pipeline/request_contexts.h"

namespace travik {

uint64_t RequestContextStore::Add(grpc::ClientContext* ctx) {
  std::lock_guard lk(mu_);
  if (cancelled_) ctx->TryCancel();
  contexts_[++next_] = ctx;
  return next_;
}

void RequestContextStore::Remove(uint64_t id) {
  std::lock_guard lk(mu_);
  contexts_.erase(id);
}

void RequestContextStore::CancelAll() {
  std::lock_guard lk(mu_);
  cancelled_ = true;
  for (auto& [id, ctx] : contexts_) ctx->TryCancel();
}

}  // namespace travik
