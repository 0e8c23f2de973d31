// batch.h — the engine's batch, as the scheduler names it: one host's events as they arrived,
// an events line or one agent event (the event records' own type).
#pragma once

#include "core/events/batch.h"

namespace zoral::server {

using Batch = ::zoral::types::events::Batch;

}  // namespace zoral::server
