#include "edr/state/state_watcher.h"

#include "edr/state/system_state.h"

namespace travik {

OptionalWorkResult StateWatcher::DoWork(MessageBus&) {
  if (auto r = state_->RefreshMountTable(); !r) return WorkResult{{}, r.error()};
  return std::nullopt;
}

}  // namespace travik
