// The moves of an event payload, compiled on their own (see events.h).
#include "core/events/events.h"

#include <new>

namespace zoral::types::events {

Events::Events(Events&& o) noexcept(std::is_nothrow_move_constructible_v<Variant>) = default;

// A new value moved in place of the old one: the variant's own assignment would
// compile its visitation a second time.
Events& Events::operator=(Events&& o) noexcept(std::is_nothrow_move_assignable_v<Variant>) {
  static_assert(std::is_nothrow_move_constructible_v<Variant>, "the old value is gone before the new one is made");
  if (this != &o) {
    v.~Variant();
    ::new (static_cast<void*>(&v)) Variant(std::move(o.v));
  }
  return *this;
}

}  // namespace zoral::types::events
