// The copy of an event payload, compiled on its own (see events.h).
#include "core/events/events.h"

namespace zoral::types::events {

Events::Events(const Events& o) = default;

}  // namespace zoral::types::events
