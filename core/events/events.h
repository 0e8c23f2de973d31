// events.h — the engine's event: its header Meta and its payload Events, one
// value of one of the 94 kinds of the catalogue.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <variant>

#include "core/events/event_enums.h"
#include "core/events/payloads.h"
#include "core/events/umh_memory.h"
#include "core/shared/ioc.h"

// The agent's message stays out of this widely included header: units that
// read its fields include "qor/xdr/endpoint/endpoint.pb.h" themselves.
namespace qor::xdr::endpoint {
class Event;
}  // namespace qor::xdr::endpoint

namespace zoral::types::events {

// Kind 92: one agent event as received. The message is never changed once held,
// so copies (one per mark that keeps the event) share it and its JSON text,
// which is made at most once: reports write the same events again and again.
struct ProtoEvent {
  struct Shared;  // the message and its JSON text
  std::shared_ptr<Shared> shared;
  const ::qor::xdr::endpoint::Event* event = nullptr;

  ProtoEvent();  // an empty agent event
  explicit ProtoEvent(::qor::xdr::endpoint::Event e);
  ProtoEvent(const ProtoEvent& o) = default;
  ProtoEvent& operator=(const ProtoEvent& o) = default;
  // A moved-from value still holds an event: the copy is cheap.
  ProtoEvent(ProtoEvent&& o) noexcept : ProtoEvent(static_cast<const ProtoEvent&>(o)) {}
  ProtoEvent& operator=(ProtoEvent&& o) noexcept { return *this = static_cast<const ProtoEvent&>(o); }

  // The event in the agent's JSON form (field names as in the schema).
  const std::string& json() const;
};

// Kind 93: no payload.
struct UnknownPayload {};

namespace detail {
template <class Seq>
struct EventsVariant;
template <std::size_t... K>
struct EventsVariant<std::index_sequence<K...>> {
  using type = std::variant<typename KindPayload<K>::type..., ProtoEvent, UnknownPayload>;
};
}  // namespace detail

// Copying, moving, destroying and filling the 94-way variant are compiled once,
// in events.cc: done inline, they cost every unit that handles an event seconds
// of compilation and hundreds of megabytes.
struct Events {
  using Variant = detail::EventsVariant<std::make_index_sequence<kProtoKind>>::type;
  Variant v;

  Events();  // Unknown
  Events(const Events& o);
  Events(Events&& o) noexcept(std::is_nothrow_move_constructible_v<Variant>);
  Events& operator=(const Events& o);
  Events& operator=(Events&& o) noexcept(std::is_nothrow_move_assignable_v<Variant>);
  ~Events();

  template <std::size_t K>
  static Events make(std::variant_alternative_t<K, Variant> payload) {
    Events e;
    e.emplace(K, &payload);
    return e;
  }
  // Moves `payload`, which points at the record of kind `kind`, into the value.
  void emplace(std::size_t kind, void* payload);

  EventsDiscriminants kind() const { return {static_cast<std::uint8_t>(v.index())}; }
  // The kind's name; for a Proto payload the name of the agent event's data.
  std::string_view variant_name() const;
  std::unordered_set<ioc::Ioc, ioc::IocHash> iocs() const;
};

// Name of the data member set in an agent event, "Undefined Proto Message"
// when there is none.
std::string_view proto_payload_name(const ::qor::xdr::endpoint::Event& event);

// A value the producer attaches to an event: read when present, never written.
struct ExternalEvent {
  std::optional<sz::Value> value;
};

}  // namespace zoral::types::events

namespace zoral::serde {

template <>
struct Codec<types::events::ProtoEvent> {
  using P = types::events::ProtoEvent;
  static constexpr std::string_view kName = "Event";
  static constexpr bool kReferenceable = true;
  static void write(const P& p, std::string& out);
  static bool read(const Value& v, P& out, Ctx& ctx);
  static Value schema(SchemaGenerator&) { return Value::object(); }
  static sigma::SigmaTypeDecl sigma_decl() { return {std::string("protos::endpoint"), "Event", false}; }
  static void sigma_extend(sigma::SigmaSchema& s) { s.insert(sigma_decl(), {}); }
  static sigma::RuntimeValue lens(const P&, sigma::OffsetPath) { return sigma::RuntimeValue::missing(); }
  static void feed(const P& p, Hasher& h);
  static bool eq(const P& a, const P& b);
  static std::size_t children(const P& p, SizeCtx&);
  static void debug(const P& p, std::string& out);
  static bool empty(const P&) { return false; }
};

template <>
struct Codec<types::events::ExternalEvent> {
  using X = types::events::ExternalEvent;
  static constexpr std::string_view kName = "ExternalEvent";
  static constexpr bool kReferenceable = false;
  static void write(const X& x, std::string& out) { if (x.value) write_value(out, *x.value); else out += "null"; }
  static bool read(const Value& v, X& out, Ctx&) {
    if (v.kind == Kind::Null) out.value.reset(); else out.value = v;
    return true;
  }
  static Value schema(SchemaGenerator&) { Value s = Value::object(); s.set("writeOnly", Value::boolean(true)); return s; }
  static sigma::SigmaTypeDecl sigma_decl() { return sigma::primitive_decl("String"); }
  static void sigma_extend(sigma::SigmaSchema&) {}
  static sigma::RuntimeValue lens(const X&, sigma::OffsetPath) { return sigma::RuntimeValue::missing(); }
  static void feed(const X&, Hasher&) {}
  static bool eq(const X&, const X&) { return true; }
  static std::size_t children(const X& x, SizeCtx&) { return x.value ? to_json(*x.value).size() : 0; }
  static void debug(const X& x, std::string& out) { out += x.value ? "Some(" + to_json(*x.value) + ")" : "None"; }
  static bool empty(const X&) { return true; }  // never written
};

template <>
struct Codec<types::events::Events> {
  using E = types::events::Events;
  static constexpr std::string_view kName = "Events";
  static constexpr bool kReferenceable = true;
  static void write(const E& e, std::string& out);
  static bool read(const Value& v, E& out, Ctx& ctx);
  static Value schema(SchemaGenerator& g);
  static sigma::SigmaTypeDecl sigma_decl() { return {std::string("zoral::types::events"), "Events", true}; }
  static sigma::SigmaFields export_fields();
  static void sigma_extend(sigma::SigmaSchema& s);
  static sigma::RuntimeValue lens(const E& e, sigma::OffsetPath p);
  static void feed(const E& e, Hasher& h);
  static bool eq(const E& a, const E& b);
  static std::size_t children(const E& e, SizeCtx& c);
  static void debug(const E& e, std::string& out);
  static bool empty(const E&) { return false; }
};

}  // namespace zoral::serde

namespace zoral::types::events {

struct Meta {
  std::string id;
  std::string hostname;
  std::optional<std::string> machine_id;
  std::optional<std::string> user_name;
  std::string process_unique_id;
  SystemTime time = now();
  std::optional<std::uint32_t> unknown_callers_count;
  std::optional<std::string> image_path;
  std::optional<std::string> sid;
  std::optional<std::string> user_rules_filtered_by;
  std::optional<std::string> certificate_name;
  std::optional<std::int64_t> boot_time;
  std::optional<std::uint64_t> integrity_level;
  std::optional<std::uint64_t> impersonation_integrity_level;

  static SystemTime now();
  static Meta from_proto(const ::qor::xdr::endpoint::Event& event);

  static constexpr auto serde = sz::record<Meta>("Meta", "zoral::types::events",
      sz::field(&Meta::id, "id").omit_if_empty().loose(),
      sz::field(&Meta::hostname, "hostname").omit_if_empty().loose(),
      sz::field(&Meta::machine_id, "machine_id").omit_if_absent(),
      sz::field(&Meta::user_name, "user_name").omit_if_absent(),
      sz::field(&Meta::process_unique_id, "process_unique_id").omit_if_empty().loose(),
      sz::field(&Meta::time, "time").hidden(),
      sz::field(&Meta::unknown_callers_count, "unknown_callers_count").omit_if_absent(),
      sz::field(&Meta::image_path, "image_path").omit_if_absent(),
      sz::field(&Meta::sid, "sid").omit_if_absent(),
      sz::field(&Meta::user_rules_filtered_by, "user_rules_filtered_by").omit_if_absent(),
      sz::field(&Meta::certificate_name, "certificate_name").omit_if_absent(),
      sz::field(&Meta::boot_time, "boot_time").omit_if_absent(),
      sz::field(&Meta::integrity_level, "integrity_level").omit_if_absent(),
      sz::field(&Meta::impersonation_integrity_level, "impersonation_integrity_level").omit_if_absent());
};

struct Event {
  Meta meta;
  Events e;
  ExternalEvent external_event;

  std::unordered_set<ioc::Ioc, ioc::IocHash> iocs() const { return e.iocs(); }

  static constexpr auto serde = sz::record<Event>("Event", "zoral::types::events",
      sz::field(&Event::meta, "meta").defaulted(), sz::field(&Event::e, "e").defaulted(),
      sz::field(&Event::external_event, "external_event").defaulted().omit_if_empty().hidden());
};

}  // namespace zoral::types::events

// Compiled once, in events.cc.
namespace zoral::serde {
extern template struct Codec<types::events::Meta>;
extern template struct Codec<types::events::Event>;
}  // namespace zoral::serde
