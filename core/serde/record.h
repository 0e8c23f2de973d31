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
#include <tuple>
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

template <class R, class... F>
struct RecordDesc {
  using RecordType = R;
  std::string_view name;      // type name: schema definition, debug text
  std::string_view ns;        // Sigma namespace
  std::tuple<F...> fields;
  std::string_view doc;
  Shape shape = Shape::Struct;
  std::string_view expect_name;  // name in reader texts when it differs
  std::string_view debug_name;   // name in the debug text when it differs from both
  bool all_defaulted = false;

  constexpr RecordDesc describe(std::string_view d) const { RecordDesc r = *this; r.doc = d; return r; }
  constexpr RecordDesc variant_of(std::string_view qualified) const { RecordDesc r = *this; r.shape = Shape::StructVariant; r.expect_name = qualified; return r; }
  constexpr RecordDesc shown_as(std::string_view n) const { RecordDesc r = *this; r.debug_name = n; return r; }
  constexpr RecordDesc tuple() const { RecordDesc r = *this; r.shape = Shape::TupleStruct; return r; }
  constexpr RecordDesc defaulted() const { RecordDesc r = *this; r.all_defaulted = true; return r; }
  static constexpr std::size_t size() { return sizeof...(F); }
};

template <class R, class... F>
constexpr RecordDesc<R, F...> record(std::string_view name, std::string_view ns, F... fields) {
  RecordDesc<R, F...> d;
  d.name = name;
  d.ns = ns;
  d.fields = std::tuple<F...>(fields...);
  return d;
}

// A record described by its own field table. A type that inherits a base's
// table is not described by it: it needs a codec of its own (serde_codec), so
// it can never be written silently in its base's form.
template <class T>
concept Described = requires { T::serde.fields; } && !SelfCoded<T> &&
                    std::is_same_v<typename std::remove_cvref_t<decltype(T::serde)>::RecordType, T>;

template <class R>
struct Codec<R, std::enable_if_t<Described<R>>> {
  static constexpr auto& D = R::serde;
  static constexpr std::size_t N = std::remove_cvref_t<decltype(D)>::size();
  static constexpr bool kReferenceable = true;
  static constexpr std::string_view kName = D.name;

  template <std::size_t I>
  static constexpr const auto& f() { return std::get<I>(D.fields); }
  template <std::size_t I>
  using T = typename std::remove_cvref_t<decltype(std::get<I>(D.fields))>::Type;

  template <std::size_t I>
  static constexpr bool has_default() { return D.all_defaulted || f<I>().has_default; }

  static std::string expect() {
    std::string_view n = D.expect_name.empty() ? D.name : D.expect_name;
    switch (D.shape) {
      case Shape::StructVariant: return "struct variant " + std::string(n);
      case Shape::TupleStruct: return "tuple struct " + std::string(n);
      default: return "struct " + std::string(n);
    }
  }

  // ---- writer
  template <std::size_t I>
  static bool omitted(const R& r) {
    const auto& fd = f<I>();
    if (fd.omit == Omit::Never) return false;
    return Codec<T<I>>::empty(r.*(fd.member));
  }
  static void write(const R& r, std::string& out) {
    if constexpr (D.shape == Shape::TupleStruct) {
      out += '[';
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((out += (I ? "," : ""), Codec<T<I>>::write(r.*(f<I>().member), out)), ...);
      }(std::make_index_sequence<N>());
      out += ']';
    } else {
      out += '{';
      bool first = true;
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        (([&] {
           if (omitted<I>(r)) return;
           if (!first) out += ',';
           first = false;
           write_string(out, f<I>().key);
           out += ':';
           Codec<T<I>>::write(r.*(f<I>().member), out);
         }()),
         ...);
      }(std::make_index_sequence<N>());
      out += '}';
    }
  }

  // ---- reader
  using FieldReader = bool (*)(R&, const Value&, Ctx&);
  template <std::size_t I>
  static bool read_field(R& r, const Value& v, Ctx& ctx) { return Codec<T<I>>::read(v, r.*(f<I>().member), ctx); }
  static constexpr std::array<FieldReader, N> kReaders = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<FieldReader, N>{&read_field<I>...};
  }(std::make_index_sequence<N>());
  static constexpr std::array<std::string_view, N> kKeys = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<std::string_view, N>{f<I>().key...};
  }(std::make_index_sequence<N>());
  static constexpr std::array<std::string_view, N> kAliases = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<std::string_view, N>{f<I>().alias...};
  }(std::make_index_sequence<N>());
  static constexpr std::array<bool, N> kHasDefault = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<bool, N>{has_default<I>()...};
  }(std::make_index_sequence<N>());
  static constexpr std::array<bool, N> kIsOptional = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<bool, N>{(f<I>().presence == Presence::Optional)...};
  }(std::make_index_sequence<N>());

  static std::size_t key_index(std::string_view key) {
    for (std::size_t k = 0; k < N; ++k)
      if (kKeys[k].size() == key.size() && kKeys[k] == key) return k;
    for (std::size_t k = 0; k < N; ++k)
      if (!kAliases[k].empty() && kAliases[k] == key) return k;
    return N;
  }

  static bool read(const Value& v, R& r, Ctx& ctx) {
    r = R{};
    if (v.kind == Kind::Array) return read_seq(v, r, ctx);
    if (v.kind != Kind::Object || D.shape == Shape::TupleStruct) return ctx.invalid_type(v, expect());
    std::array<bool, N> seen{};
    for (const Member& m : v.members) {
      std::size_t k = N;
      if (m.key_is_text()) k = key_index(m.key);
      else if (m.key_is_position()) k = m.key_number < N ? m.key_number : N;
      else return ctx.invalid_type(m.key_value(), "field identifier");
      if (k == N) continue;
      if (seen[k]) return ctx.duplicate_field(kKeys[k], m);
      if (!kReaders[k](r, m.value, ctx)) return false;
      seen[k] = true;
    }
    for (std::size_t k = 0; k < N; ++k)
      if (!seen[k] && !kIsOptional[k] && !kHasDefault[k]) return ctx.missing_field(kKeys[k], v);
    return true;
  }

  static bool read_seq(const Value& v, R& r, Ctx& ctx) {
    std::size_t len = v.items.size();
    for (std::size_t k = 0; k < N; ++k) {
      if (k < len) {
        if (!kReaders[k](r, v.items[k], ctx)) return false;
      } else if (!kHasDefault[k]) {
        return ctx.invalid_length(k, text::with_elements(expect(), N), v);
      }
    }
    if (len > N) return ctx.long_sequence(v, N);
    return true;
  }

  // ---- schema
  template <std::size_t I>
  static void property(SchemaGenerator& g, Value& props, Value& required) {
    const auto& fd = f<I>();
    if (!fd.listed) return;
    Value s = g.subschema_for<T<I>>();
    if (s.kind == Kind::Bool) s = s.b ? Value::object() : [] { Value o = Value::object(); o.set("not", Value::object()); return o; }();
    if (!fd.doc.empty()) s.set("description", Value::string(std::string(fd.doc)));
    if (has_default<I>()) {
      R def{};
      if (!omitted<I>(def)) s.set("default", to_value(def.*(fd.member)));
    } else if (fd.presence == Presence::Required) {
      required.push(Value::string(std::string(fd.key)));
    }
    props.set(std::string(fd.key), std::move(s));
  }
  static Value schema(SchemaGenerator& g) {
    if constexpr (D.shape == Shape::TupleStruct) {
      Value s = type_schema("array");
      Value items = Value::array();
      [&]<std::size_t... I>(std::index_sequence<I...>) { (items.push(g.subschema_for<T<I>>()), ...); }(std::make_index_sequence<N>());
      s.set("items", std::move(items));
      s.set("maxItems", Value::unsigned_(N));
      s.set("minItems", Value::unsigned_(N));
      return s;
    } else {
      Value s = Value::object();
      if (!D.doc.empty()) s.set("description", Value::string(std::string(D.doc)));
      s.set("type", Value::string("object"));
      Value props = Value::object(), required = Value::array();
      [&]<std::size_t... I>(std::index_sequence<I...>) { (property<I>(g, props, required), ...); }(std::make_index_sequence<N>());
      if (!required.items.empty()) s.set("required", std::move(required));
      if (!props.members.empty()) s.set("properties", std::move(props));
      order_schema(s);
      return s;
    }
  }

  // ---- Sigma view and lens; ordinals count the exported fields only
  static constexpr std::array<std::size_t, N + 1> kOrdinalToField = [] {
    std::array<std::size_t, N + 1> out{};
    std::size_t n = 0;
    [&]<std::size_t... I>(std::index_sequence<I...>) { ((f<I>().sigma ? (out[n++] = I, 0) : 0), ...); }(std::make_index_sequence<N>());
    for (std::size_t k = n; k <= N; ++k) out[k] = N;
    return out;
  }();

  static sigma::SigmaTypeDecl sigma_decl() { return {std::string(D.ns), std::string(D.name), false}; }
  static sigma::SigmaFields export_fields() {
    sigma::SigmaFields out;
    std::size_t ordinal = 0;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (([&] {
         if (!f<I>().sigma) return;
         out.emplace(sigma::SigmaField{std::string(f<I>().key), ordinal++, Field<R, T<I>>::kOptional}, Codec<T<I>>::sigma_decl());
       }()),
       ...);
    }(std::make_index_sequence<N>());
    return out;
  }
  static void sigma_extend(sigma::SigmaSchema& s) {
    if (!s.insert(sigma_decl(), export_fields())) return;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((f<I>().sigma ? Codec<T<I>>::sigma_extend(s) : void()), ...);
    }(std::make_index_sequence<N>());
  }
  static sigma::RuntimeValue lens(const R& r, sigma::OffsetPath p) {
    if (p.empty() || p[0] >= N) return sigma::RuntimeValue::missing();
    std::size_t field_index = kOrdinalToField[p[0]];
    sigma::RuntimeValue out = sigma::RuntimeValue::missing();
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((field_index == I ? (out = Codec<T<I>>::lens(r.*(f<I>().member), p.subspan(1)), true) : false) || ...);
    }(std::make_index_sequence<N>());
    return out;
  }

  // ---- hash feed and equality: the identity fields in their order, or all
  static constexpr int kMaxIdentity = [] {
    int m = 0;
    [&]<std::size_t... I>(std::index_sequence<I...>) { ((m = std::max(m, f<I>().identity)), ...); }(std::make_index_sequence<N>());
    return m;
  }();
  template <int K, class Fn>
  static void fed_at(Fn& fn) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((f<I>().identity == K ? fn(std::integral_constant<std::size_t, I>{}) : void()), ...);
    }(std::make_index_sequence<N>());
  }
  template <class Fn>
  static void each_fed(Fn&& fn) {
    if constexpr (kMaxIdentity == 0) {
      [&]<std::size_t... I>(std::index_sequence<I...>) { (fn(std::integral_constant<std::size_t, I>{}), ...); }(std::make_index_sequence<N>());
    } else {
      [&]<int... K>(std::integer_sequence<int, K...>) { (fed_at<K + 1>(fn), ...); }(std::make_integer_sequence<int, kMaxIdentity>());
    }
  }
  // A record may instead be identified by a digest of its own (R::equality_digest).
  static constexpr bool kDigested = requires(const R& r) {
    { R::equality_digest(r) } -> std::convertible_to<std::uint64_t>;
  };
  static void feed(const R& r, Hasher& h) {
    if constexpr (kDigested) { h.unit(R::equality_digest(r)); return; }
    each_fed([&](auto i) { Codec<T<i>>::feed(r.*(f<i>().member), h); });
  }
  static bool eq(const R& a, const R& b) {
    if constexpr (kDigested) return R::equality_digest(a) == R::equality_digest(b);
    bool same = true;
    each_fed([&](auto i) { same = same && Codec<T<i>>::eq(a.*(f<i>().member), b.*(f<i>().member)); });
    return same;
  }

  // ---- deep size, debug text
  static std::size_t children(const R& r, SizeCtx& c) {
    std::size_t n = 0;
    [&]<std::size_t... I>(std::index_sequence<I...>) { ((n += Codec<T<I>>::children(r.*(f<I>().member), c)), ...); }(std::make_index_sequence<N>());
    return n;
  }
  static void debug(const R& r, std::string& out) {
    std::string_view n = !D.debug_name.empty() ? D.debug_name : D.expect_name.empty() ? D.name : D.expect_name;
    out += n;
    if constexpr (D.shape == Shape::TupleStruct) {
      out += '(';
      [&]<std::size_t... I>(std::index_sequence<I...>) { ((out += (I ? ", " : ""), Codec<T<I>>::debug(r.*(f<I>().member), out)), ...); }(std::make_index_sequence<N>());
      out += ')';
    } else {
      out += " { ";
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((out += (I ? ", " : ""), out += f<I>().name, out += ": ", Codec<T<I>>::debug(r.*(f<I>().member), out)), ...);
      }(std::make_index_sequence<N>());
      out += " }";
    }
  }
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
