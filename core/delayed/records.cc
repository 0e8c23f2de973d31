#include "core/delayed/records.h"

#include "core/serde/enums_impl.h"
#include "core/serde/versioned_impl.h"

namespace zoral::delayed {

DelayedEvent DelayedEventFamily::upgrade(DelayedEventV1&& v) {
  DelayedEvent out;
  out.event = std::move(v.event);
  for (ExpirablePair& p : v.signatures) out.signatures.insert(std::move(p));  // an equal pair already in stays
  return out;
}

Delayed DelayedFamily::upgrade(DelayedV1&& v) {
  Delayed out;
  out.blacklisted_reasons = std::move(v.blacklisted_reasons);
  out.pending = std::move(v.pending);
  out.done = std::move(v.done);
  for (const auto& [reason, held] : out.pending)
    for (const auto& [name, event] : held.value) ++out.pending_counter[name];
  return out;
}

}  // namespace zoral::delayed

namespace zoral::serde {
template struct Codec<types::Expirable<delayed::SignaturePair>>;
template struct Codec<types::Expirable<types::events::DelayReason>>;
template struct Codec<types::Expirable<types::events::Event>>;
template struct Codec<delayed::DelayedEventV1>;
template struct Codec<delayed::DelayedEvent>;
template struct Codec<delayed::DelayedEventEnum>;
template struct Codec<types::Expirable<delayed::HeldEvents>>;
template struct Codec<delayed::DelayedV1>;
template struct Codec<delayed::Delayed>;
template struct Codec<delayed::DelayedEnum>;
}  // namespace zoral::serde
