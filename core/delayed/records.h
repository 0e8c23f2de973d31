// records.h — what a host context keeps of held-back events: one held event
// (DelayedEvent), the per-host table (Delayed), their first stored versions
// and the versioned holders that read every stored form.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/events/events.h"
#include "core/events/trigger_reason.h"
#include "core/records/expirable.h"
#include "core/serde/pairs.h"
#include "core/serde/versioned.h"

namespace zoral::delayed {

namespace sz = ::zoral::serde;
using types::Expirable;
using types::events::DelayReason;
using types::events::Event;
using types::events::TriggerReason;

// A signature name and what to do for it when its deadline passes: true, hand
// the event over anyway; false, drop it for that signature.
using SignaturePair = std::pair<std::string, bool>;
using ExpirablePair = Expirable<SignaturePair>;
// At most one element per (name, flag): an expiring value is identified by its value.
using SignatureSet = std::unordered_set<ExpirablePair, sz::Hash<ExpirablePair>, sz::Equal<ExpirablePair>>;
using ReasonSet = std::unordered_set<Expirable<DelayReason>, sz::Hash<Expirable<DelayReason>>, sz::Equal<Expirable<DelayReason>>>;

inline constexpr std::string_view kNs = "zoral::context::inner::delayed";

struct DelayedEventV1 {
  Event event;
  std::vector<ExpirablePair> signatures;
  static constexpr auto serde = sz::record<DelayedEventV1>("DelayedEventV1", kNs,
      sz::field(&DelayedEventV1::event, "event").defaulted(),
      sz::field(&DelayedEventV1::signatures, "signatures").loose().omit_if_empty());
};

struct DelayedEvent {
  Event event;
  SignatureSet signatures;
  static constexpr auto serde = sz::record<DelayedEvent>("DelayedEvent", kNs,
      sz::field(&DelayedEvent::event, "event").defaulted(),
      sz::field(&DelayedEvent::signatures, "signatures").loose().omit_if_empty());
};

struct DelayedEventFamily {
  using Layouts = std::tuple<DelayedEventV1, DelayedEvent>;
  static constexpr sz::VersionScheme kScheme = sz::VersionScheme::KeyedLookup;
  static constexpr std::string_view kName = "DelayedEventEnum";
  // The first of equal (name, flag) pairs stays, with its validity.
  static DelayedEvent upgrade(DelayedEventV1&& v);
};
using DelayedEventEnum = sz::Versioned<DelayedEventFamily>;

// Per signature name, its held event.
using HeldEvents = std::unordered_map<std::string, DelayedEventEnum>;
// Per awaited resource, the held events with one validity for the whole wait.
using Pending = sz::RecordTable<DelayReason, Expirable<HeldEvents>>;
// Released events per trigger and signature name, in the order released.
using DoneLists = std::unordered_map<std::string, std::vector<Expirable<Event>>>;
using Done = sz::RecordTable<TriggerReason, DoneLists>;

struct DelayedV1 {
  ReasonSet blacklisted_reasons;
  Pending pending;
  Done done;
  static constexpr auto serde = sz::record<DelayedV1>("DelayedV1", kNs,
      sz::field(&DelayedV1::blacklisted_reasons, "blacklisted_reasons").loose().omit_if_empty(),
      sz::field(&DelayedV1::pending, "pending"), sz::field(&DelayedV1::done, "done"));
};

struct Delayed {
  ReasonSet blacklisted_reasons;
  Pending pending;
  Done done;
  std::unordered_map<std::string, std::uint64_t> pending_counter;
  static constexpr auto serde = sz::record<Delayed>("Delayed", kNs,
      sz::field(&Delayed::blacklisted_reasons, "blacklisted_reasons").loose().omit_if_empty(),
      sz::field(&Delayed::pending, "pending"), sz::field(&Delayed::done, "done"),
      sz::field(&Delayed::pending_counter, "pending_counter").loose().omit_if_empty()
          .doc_("Counter for delayed events Hashmap<SignatureName, counter>"));
};

struct DelayedFamily {
  using Layouts = std::tuple<DelayedV1, Delayed>;
  static constexpr sz::VersionScheme kScheme = sz::VersionScheme::KeyedLookup;
  static constexpr std::string_view kName = "DelayedEnum";
  // Counts, per signature name, the waits that hold an event for it.
  static Delayed upgrade(DelayedV1&& v);
};
// A fresh one is the current version with four empty tables.
using DelayedEnum = sz::Versioned<DelayedFamily>;

}  // namespace zoral::delayed

// Compiled once, in records.cc.
namespace zoral::serde {
extern template struct Codec<types::Expirable<delayed::SignaturePair>>;
extern template struct Codec<types::Expirable<types::events::DelayReason>>;
extern template struct Codec<types::Expirable<types::events::Event>>;
extern template struct Codec<delayed::DelayedEventV1>;
extern template struct Codec<delayed::DelayedEvent>;
extern template struct Codec<delayed::DelayedEventEnum>;
extern template struct Codec<types::Expirable<delayed::HeldEvents>>;
extern template struct Codec<delayed::DelayedV1>;
extern template struct Codec<delayed::Delayed>;
extern template struct Codec<delayed::DelayedEnum>;
}  // namespace zoral::serde
