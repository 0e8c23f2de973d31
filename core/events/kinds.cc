#include "core/events/kinds.h"

namespace zoral::types::events {

std::optional<EventsDiscriminants> EventsDiscriminants::from_str(std::string_view text) {
  for (std::size_t k = 0; k < kKindCount; ++k) {
    std::string_view key = kKinds[k].key;
    if (key.size() == text.size() && key == text) return EventsDiscriminants{static_cast<std::uint8_t>(k)};
  }
  return std::nullopt;
}

}  // namespace zoral::types::events
