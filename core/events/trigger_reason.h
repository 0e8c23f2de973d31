// trigger_reason.h — why a signature is handed an event: a live event
// (Normal), a held event whose resource turned up or whose wait ran out, or
// every held event of a host that shut down or was lost.
#pragma once

#include "core/events/delay_reason.h"

namespace zoral::types::events {

struct TriggerReasonCodec;

struct TriggerReason {
  enum class Kind : std::uint8_t { Normal = 0, ResourceFound = 1, DelayExpired = 2, HostShutdown = 3, HostLost = 4 };
  Kind kind = Kind::Normal;
  DelayReason resource;  // ResourceFound and DelayExpired only

  static TriggerReason normal() { return {}; }
  static TriggerReason host_shutdown() { return {Kind::HostShutdown, {}}; }
  static TriggerReason host_lost() { return {Kind::HostLost, {}}; }
  static TriggerReason resource_found(DelayReason resource) { return {Kind::ResourceFound, std::move(resource)}; }
  static TriggerReason delay_expired(DelayReason resource) { return {Kind::DelayExpired, std::move(resource)}; }

  bool has_resource() const { return kind == Kind::ResourceFound || kind == Kind::DelayExpired; }
  // "Normal", "HostShutdown", "HostLost",
  // "ResourceFound { resource: AwaitForProcess { process_unique_id: \"u\" } }".
  std::string debug() const;
  // The resource takes part only where the kind has one.
  friend bool operator==(const TriggerReason& a, const TriggerReason& b) {
    return a.kind == b.kind && (!a.has_resource() || a.resource == b.resource);
  }

  using serde_codec = TriggerReasonCodec;
};

namespace trigger {
struct ResourceFound {
  DelayReason resource;
  static constexpr auto serde = sz::record<ResourceFound>("ResourceFound", "zoral::types::events",
      sz::field(&ResourceFound::resource, "resource")).variant_of("TriggerReason::ResourceFound").shown_as("ResourceFound");
};
struct DelayExpired {
  DelayReason resource;
  static constexpr auto serde = sz::record<DelayExpired>("DelayExpired", "zoral::types::events",
      sz::field(&DelayExpired::resource, "resource")).variant_of("TriggerReason::DelayExpired").shown_as("DelayExpired");
};
struct FormTag {
  static constexpr std::string_view kName = "TriggerReason", kNamespace = "zoral::types::events";
};
// The stored form: unit variants as their names, the others as single-key objects.
using Form = sz::Tagged<FormTag, sz::Unit<"Normal">, sz::Case<"ResourceFound", ResourceFound>,
                        sz::Case<"DelayExpired", DelayExpired>, sz::Unit<"HostShutdown">, sz::Unit<"HostLost">>;
Form to_form(const TriggerReason& t);
TriggerReason from_form(Form f);
}  // namespace trigger

struct TriggerReasonCodec {
  using T = TriggerReason;
  using F = sz::Codec<trigger::Form>;
  static constexpr std::string_view kName = "TriggerReason";
  static constexpr bool kReferenceable = true;
  static void write(const T& t, std::string& out) { F::write(trigger::to_form(t), out); }
  static bool read(const sz::Value& v, T& out, sz::Ctx& ctx) {
    trigger::Form f;
    if (!F::read(v, f, ctx)) return false;
    out = trigger::from_form(std::move(f));
    return true;
  }
  static sz::Value schema(sz::SchemaGenerator& g) { return F::schema(g); }
  static sigma::SigmaTypeDecl sigma_decl() { return F::sigma_decl(); }
  static void sigma_extend(sigma::SigmaSchema& s) { F::sigma_extend(s); }
  static sigma::RuntimeValue lens(const T& t, sigma::OffsetPath p) { return F::lens(trigger::to_form(t), p); }
  static void feed(const T& t, sz::Hasher& h) {
    h.unit(static_cast<std::uint64_t>(t.kind));
    if (t.has_resource()) sz::Codec<DelayReason>::feed(t.resource, h);
  }
  static bool eq(const T& a, const T& b) { return a == b; }
  static std::size_t children(const T& t, sz::SizeCtx& c) {
    return t.has_resource() ? sz::Codec<DelayReason>::children(t.resource, c) : 0;
  }
  static void debug(const T& t, std::string& out) { F::debug(trigger::to_form(t), out); }
  static bool empty(const T&) { return false; }
};

using TriggerReasonHash = sz::Hash<TriggerReason>;
using TriggerReasonEqual = sz::Equal<TriggerReason>;

}  // namespace zoral::types::events

// Compiled once, in trigger_reason.cc.
namespace zoral::serde {
extern template struct Codec<types::events::trigger::ResourceFound>;
extern template struct Codec<types::events::trigger::DelayExpired>;
extern template struct Codec<types::events::trigger::Form>;
}  // namespace zoral::serde
