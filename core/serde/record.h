// record.h — the declarative description of a record: a plain struct plus one
// field table, from which Codec<R> derives every form.
//
//   struct PathEntry {
//     std::string event_id;
//     std::optional<std::string> path;
//     static constexpr auto serde = zoral::serde::record<PathEntry>("PathEntry", "zoral::types",
//         zoral::serde::field(&PathEntry::event_id, "event_id").defaulted().omit_if_empty(),
//         zoral::serde::field(&PathEntry::path, "path").omit_if_absent().doc("Path"));
//   };
//
// Defaults are the values a default-made record holds.
#pragma once

#include <array>
#include <concepts>
#include <utility>

#include "core/serde/codec.h"

namespace zoral::serde {

enum class Presence : std::uint8_t { Required, Optional, Defaulted };
enum class Omit : std::uint8_t { Never, IfAbsent, IfEmpty };

template <class R, class T>
struct Field {
  using Record = R;
  using Type = T;
  T R::*member = nullptr;
  std::string_view key;
  std::string_view name;  // declared name, for the debug text
  Presence presence = Presence::Required;
  bool has_default = false;
  Omit omit = Omit::Never;
  std::string_view doc;
  std::string_view alias;
  bool sigma = true;
  int identity = 0;  // 1.. = place in a reduced hash/equality feed
  bool listed = true;  // false: stored, but not described in the schema

  constexpr Field defaulted() const { Field f = *this; f.has_default = true; if (f.presence == Presence::Required) f.presence = Presence::Defaulted; return f; }
  constexpr Field omit_if_absent() const { Field f = *this; f.omit = Omit::IfAbsent; return f; }
  constexpr Field omit_if_empty() const { Field f = *this; f.omit = Omit::IfEmpty; return f; }
  constexpr Field doc_(std::string_view d) const { Field f = *this; f.doc = d; return f; }
  constexpr Field also(std::string_view a) const { Field f = *this; f.alias = a; return f; }
  constexpr Field hidden() const { Field f = *this; f.sigma = false; return f; }
  constexpr Field named(std::string_view n) const { Field f = *this; f.name = n; return f; }
  constexpr Field ident(int order) const { Field f = *this; f.identity = order; return f; }
  // May be missing on reading (the record's default stays) without the schema
  // showing a default.
  constexpr Field loose() const { Field f = *this; f.presence = Presence::Optional; return f; }
  constexpr Field unlisted() const { Field f = *this; f.listed = false; return f; }
  static constexpr bool kOptional = requires { Codec<T>::kOptional; };
};

template <class R, class T>
constexpr Field<R, T> field(T R::*member, std::string_view key) {
  Field<R, T> f;
  f.member = member;
  f.key = key;
  f.name = key;
  if constexpr (Field<R, T>::kOptional) f.presence = Presence::Optional;
  return f;
}

enum class Shape : std::uint8_t { Struct, StructVariant, TupleStruct };

// The field table: a flat aggregate, one base per field. Every unit that sees a
// record evaluates its table, and std::tuple's recursive layout and constructor
// checks made that a large part of each compilation.
namespace detail {
template <std::size_t I, class F>
struct FieldSlot {
  F field;
};
template <class Seq, class... F>
struct FieldTable;
template <std::size_t... I, class... F>
struct FieldTable<std::index_sequence<I...>, F...> : FieldSlot<I, F>... {};
}  // namespace detail

template <class... F>
using FieldTable = detail::FieldTable<std::index_sequence_for<F...>, F...>;

// The field at place I of a table.
template <std::size_t I, class F>
constexpr const F& field_at(const detail::FieldSlot<I, F>& slot) {
  return slot.field;
}

template <class R, class... F>
struct RecordDesc {
  using RecordType = R;
  std::string_view name;      // type name: schema definition, debug text
  std::string_view ns;        // Sigma namespace
  FieldTable<F...> fields;
  std::string_view doc;
  Shape shape = Shape::Struct;
  std::string_view expect_name;  // name in reader texts when it differs
  std::string_view debug_name;   // name in the debug text when it differs from both
  bool all_defaulted = false;

  constexpr RecordDesc(std::string_view n, std::string_view s, FieldTable<F...> f) : name(n), ns(s), fields(f) {}
  constexpr RecordDesc describe(std::string_view d) const { RecordDesc r = *this; r.doc = d; return r; }
  constexpr RecordDesc variant_of(std::string_view qualified) const { RecordDesc r = *this; r.shape = Shape::StructVariant; r.expect_name = qualified; return r; }
  constexpr RecordDesc shown_as(std::string_view n) const { RecordDesc r = *this; r.debug_name = n; return r; }
  constexpr RecordDesc tuple() const { RecordDesc r = *this; r.shape = Shape::TupleStruct; return r; }
  constexpr RecordDesc defaulted() const { RecordDesc r = *this; r.all_defaulted = true; return r; }
  static constexpr std::size_t size() { return sizeof...(F); }
};

template <class R, class... F>
constexpr RecordDesc<R, F...> record(std::string_view name, std::string_view ns, F... fields) {
  return RecordDesc<R, F...>(name, ns, FieldTable<F...>{{fields}...});
}

// A record described by its own field table. A type that inherits a base's
// table is not described by it: it needs a codec of its own (serde_codec), so
// it can never be written silently in its base's form.
template <class T>
concept Described = requires { T::serde.fields; } && !SelfCoded<T> &&
                    std::is_same_v<typename std::remove_cvref_t<decltype(T::serde)>::RecordType, T>;

// The codec of a described record. Only its entry points are declared here:
// their definitions (record_impl.h) are instantiated once, in the .cc of the
// record's owner, which its header announces with
//   extern template struct zoral::serde::Codec<Record>;
// so a unit that uses a record never compiles the codecs of what it holds.
template <class R>
struct Codec<R, std::enable_if_t<Described<R>>> {
  static constexpr bool kReferenceable = true;
  static constexpr std::string_view kName = R::serde.name;

  static void write(const R& r, std::string& out);
  static bool read(const Value& v, R& r, Ctx& ctx);
  static Value schema(SchemaGenerator& g);
  static sigma::SigmaTypeDecl sigma_decl() { return {std::string(R::serde.ns), std::string(R::serde.name), false}; }
  static sigma::SigmaFields export_fields();
  static void sigma_extend(sigma::SigmaSchema& s);
  static sigma::RuntimeValue lens(const R& r, sigma::OffsetPath p);
  static void feed(const R& r, Hasher& h);
  static bool eq(const R& a, const R& b);
  static std::size_t children(const R& r, SizeCtx& c);
  static void debug(const R& r, std::string& out);
  static bool empty(const R&) { return false; }
};

// The services of a described base record, for a derived type whose codec
// overrides only what differs (its stored form, reader or schema).
template <class Base>
struct DelegatingCodec {
  using B = Codec<Base>;
  static constexpr bool kReferenceable = true;
  static Value schema(SchemaGenerator& g) { return B::schema(g); }
  static sigma::SigmaTypeDecl sigma_decl() { return B::sigma_decl(); }
  static sigma::SigmaFields export_fields() { return B::export_fields(); }
  static void sigma_extend(sigma::SigmaSchema& s) { B::sigma_extend(s); }
  static sigma::RuntimeValue lens(const Base& r, sigma::OffsetPath p) { return B::lens(r, p); }
  static void feed(const Base& r, Hasher& h) { B::feed(r, h); }
  static bool eq(const Base& a, const Base& b) { return B::eq(a, b); }
  static std::size_t children(const Base& r, SizeCtx& c) { return B::children(r, c); }
  static void debug(const Base& r, std::string& out) { B::debug(r, out); }
  static bool empty(const Base&) { return false; }
};

// The Sigma interfaces of a described record, for the rule compiler.
template <Coded R>
struct Sigma {
  static sigma::SigmaTypeDecl export_type() { return Codec<R>::sigma_decl(); }
  static sigma::SigmaFields export_fields() { return Codec<R>::export_fields(); }
  static void extend_schema(sigma::SigmaSchema& s) { Codec<R>::sigma_extend(s); }
  static sigma::RuntimeValue runtime_value_by_offsets(const R& r, sigma::OffsetPath p) { return Codec<R>::lens(r, p); }
};

}  // namespace zoral::serde
