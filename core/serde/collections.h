// collections.h — tables (JSON objects), sets (JSON arrays without repeats)
// and shared values. A table key is text, an unsigned integer written as its
// decimal digits in quotes, or any type with a KeyCodec of its own.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/serde/codec.h"

namespace zoral::serde {

// How a table key is written as, and read from, a JSON object key.
template <class K, class = void>
struct KeyCodec;

template <>
struct KeyCodec<std::string> {
  static void write(const std::string& k, std::string& out) { write_string(out, k); }
  static bool read(const Member& m, std::string& out, Ctx& ctx) {
    if (!m.key_is_text()) return ctx.invalid_type(m.key_value(), "a string");
    out = m.key;
    return true;
  }
};

template <>
struct KeyCodec<std::uint64_t> {
  static void write(std::uint64_t k, std::string& out) { out += '"'; write_u64(out, k); out += '"'; }
  static bool read(const Member& m, std::uint64_t& out, Ctx& ctx) { return read_u64_key(m, out, ctx); }
};

// Texts shared by several tables (process unique ids): held once, compared
// and hashed by their contents.
using SharedText = std::shared_ptr<const std::string>;
struct SharedTextHash {
  std::size_t operator()(const SharedText& s) const noexcept { return std::hash<std::string_view>{}(s ? std::string_view(*s) : std::string_view()); }
};
struct SharedTextEqual {
  bool operator()(const SharedText& a, const SharedText& b) const noexcept {
    return (a ? std::string_view(*a) : std::string_view()) == (b ? std::string_view(*b) : std::string_view());
  }
};
inline SharedText share(std::string s) { return std::make_shared<const std::string>(std::move(s)); }

template <>
struct KeyCodec<SharedText> {
  static void write(const SharedText& k, std::string& out) { write_string(out, k ? std::string_view(*k) : std::string_view()); }
  static bool read(const Member& m, SharedText& out, Ctx& ctx) {
    if (!m.key_is_text()) return ctx.invalid_type(m.key_value(), "a string");
    out = share(m.key);
    return true;
  }
};

// ---- shared value: counted once per measurement ---------------------------
template <class T>
struct Codec<std::shared_ptr<const T>> {
  using P = std::shared_ptr<const T>;
  static constexpr bool kReferenceable = false;
  static constexpr std::string_view kName = Codec<T>::kName;
  static std::string name() { return schema_name<T>(); }
  static void write(const P& v, std::string& out) {
    if (v) Codec<T>::write(*v, out); else Codec<T>::write(T{}, out);
  }
  static bool read(const Value& v, P& out, Ctx& ctx) {
    auto made = std::make_shared<T>();
    if (!Codec<T>::read(v, *made, ctx)) return false;
    out = std::move(made);
    return true;
  }
  static Value schema(SchemaGenerator& g) { return g.subschema_for<T>(); }
  static sigma::SigmaTypeDecl sigma_decl() { return Codec<T>::sigma_decl(); }
  static void sigma_extend(sigma::SigmaSchema& s) { Codec<T>::sigma_extend(s); }
  static sigma::RuntimeValue lens(const P& v, sigma::OffsetPath p) {
    return v ? Codec<T>::lens(*v, p) : sigma::RuntimeValue::missing();
  }
  static void feed(const P& v, Hasher& h) { Codec<T>::feed(v ? *v : T{}, h); }
  static bool eq(const P& a, const P& b) { return a == b || (a && b && Codec<T>::eq(*a, *b)); }
  static std::size_t children(const P& v, SizeCtx& c) {
    if (!v || !c.seen.insert(v.get()).second) return 0;
    return sizeof(T) + Codec<T>::children(*v, c);
  }
  static void debug(const P& v, std::string& out) { if (v) Codec<T>::debug(*v, out); else out += "None"; }
  static bool empty(const P& v) { return !v || Codec<T>::empty(*v); }
};

namespace detail {
template <class C>
std::size_t table_storage(const C& c) {
  // A hash table that grew keeps its capacity after it is emptied; one that
  // never held anything owns no table.
  std::size_t slots = c.bucket_count() > 1 ? std::max(c.bucket_count(), c.size()) : c.size();
  return slots * sizeof(typename C::value_type);
}
template <class C>
constexpr bool kHashed = requires(const C& c) { c.bucket_count(); };
// Two keyed tables are equal when they hold the same keys with equal values.
template <class M>
bool tables_equal(const M& a, const M& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [k, v] : a) {
    auto it = b.find(k);
    if (it == b.end() || !Codec<typename M::mapped_type>::eq(v, it->second)) return false;
  }
  return true;
}
}  // namespace detail

// ---- table ----------------------------------------------------------------
template <class M>
struct TableCodec {
  using K = typename M::key_type;
  using V = typename M::mapped_type;
  static constexpr bool kReferenceable = false;
  static constexpr std::string_view kName = "Map";
  static std::string name() { return "Map_of_" + schema_name<V>(); }
  static void write(const M& m, std::string& out) {
    out += '{';
    bool first = true;
    for (const auto& [k, v] : m) {
      if (!first) out += ',';
      first = false;
      KeyCodec<K>::write(k, out);
      out += ':';
      Codec<V>::write(v, out);
    }
    out += '}';
  }
  static bool read(const Value& v, M& out, Ctx& ctx) {
    if (v.kind != Kind::Object) return ctx.invalid_type(v, "a map");
    M built;
    if constexpr (detail::kHashed<M>) built.reserve(reserve_count(v.members.size(), sizeof(typename M::value_type)));
    for (const Member& m : v.members) {
      K key{};
      if (!KeyCodec<K>::read(m, key, ctx)) return false;
      V value{};
      if (!Codec<V>::read(m.value, value, ctx)) return false;
      built.insert_or_assign(std::move(key), std::move(value));  // a repeated key: the later value wins
    }
    out = std::move(built);
    return true;
  }
  static Value schema(SchemaGenerator& g) {
    Value s = type_schema("object");
    s.set("additionalProperties", g.subschema_for<V>());
    return s;
  }
  static sigma::SigmaTypeDecl sigma_decl() { return {std::string("std::collections"), "HashMap", false}; }
  static void sigma_extend(sigma::SigmaSchema& s) { sigma::extend_with_leaf(s, sigma_decl()); }
  static sigma::RuntimeValue lens(const M&, sigma::OffsetPath) { return sigma::RuntimeValue::missing(); }
  static void feed(const M& m, Hasher& h) {
    // order-free: the entries' own digests are summed
    std::uint64_t sum = 0;
    for (const auto& [k, v] : m) {
      Hasher e;
      std::string key;
      KeyCodec<K>::write(k, key);
      e.bytes(key);
      Codec<V>::feed(v, e);
      sum += e.finish();
    }
    h.unit(m.size());
    h.unit(sum);
  }
  static bool eq(const M& a, const M& b) { return detail::tables_equal(a, b); }
  static std::size_t children(const M& m, SizeCtx& c) {
    std::size_t n = 0;
    if constexpr (detail::kHashed<M>) n = detail::table_storage(m);
    else n = m.size() * sizeof(typename M::value_type);
    for (const auto& [k, v] : m) {
      if constexpr (Coded<K>) n += Codec<K>::children(k, c);
      n += Codec<V>::children(v, c);
    }
    return n;
  }
  static void debug(const M& m, std::string& out) {
    out += '{';
    bool first = true;
    for (const auto& [k, v] : m) {
      if (!first) out += ", ";
      first = false;
      KeyCodec<K>::write(k, out);
      out += ": ";
      Codec<V>::debug(v, out);
    }
    out += '}';
  }
  static bool empty(const M& m) { return m.empty(); }
};

template <class K, class V, class H, class E, class A>
struct Codec<std::unordered_map<K, V, H, E, A>> : TableCodec<std::unordered_map<K, V, H, E, A>> {};
template <class K, class V, class C, class A>
struct Codec<std::map<K, V, C, A>> : TableCodec<std::map<K, V, C, A>> {};

// ---- set --------------------------------------------------------------------
template <class S>
struct SetCodec {
  using T = typename S::value_type;
  static constexpr bool kReferenceable = false;
  static constexpr std::string_view kName = "Set";
  static std::string name() { return "Set_of_" + schema_name<T>(); }
  static void write(const S& s, std::string& out) {
    out += '[';
    bool first = true;
    for (const T& x : s) {
      if (!first) out += ',';
      first = false;
      Codec<T>::write(x, out);
    }
    out += ']';
  }
  static bool read(const Value& v, S& out, Ctx& ctx) {
    if (v.kind != Kind::Array) return ctx.invalid_type(v, "a sequence");
    S built;
    if constexpr (detail::kHashed<S>) built.reserve(reserve_count(v.items.size(), sizeof(T)));
    for (const Value& item : v.items) {
      T x{};
      if (!Codec<T>::read(item, x, ctx)) return false;
      built.insert(std::move(x));  // a repeated element: the first one stays
    }
    out = std::move(built);
    return true;
  }
  static Value schema(SchemaGenerator& g) {
    Value s = type_schema("array");
    s.set("items", g.subschema_for<T>());
    return s;
  }
  static sigma::SigmaTypeDecl sigma_decl() { return sigma::set_decl(); }
  static void sigma_extend(sigma::SigmaSchema& s) { sigma::extend_with_leaf(s, sigma_decl()); }
  static sigma::RuntimeValue lens(const S&, sigma::OffsetPath) { return sigma::RuntimeValue::missing(); }
  static void feed(const S& s, Hasher& h) {
    std::uint64_t sum = 0;
    for (const T& x : s) {
      Hasher e;
      Codec<T>::feed(x, e);
      sum += e.finish();
    }
    h.unit(s.size());
    h.unit(sum);
  }
  static bool eq(const S& a, const S& b) {
    if (a.size() != b.size()) return false;
    for (const T& x : a)
      if (b.find(x) == b.end()) return false;
    return true;
  }
  static std::size_t children(const S& s, SizeCtx& c) {
    std::size_t n = 0;
    if constexpr (detail::kHashed<S>) n = detail::table_storage(s);
    else n = s.size() * sizeof(T);
    for (const T& x : s) n += Codec<T>::children(x, c);
    return n;
  }
  static void debug(const S& s, std::string& out) {
    out += '{';
    bool first = true;
    for (const T& x : s) {
      if (!first) out += ", ";
      first = false;
      Codec<T>::debug(x, out);
    }
    out += '}';
  }
  static bool empty(const S& s) { return s.empty(); }
};

template <class T, class H, class E, class A>
struct Codec<std::unordered_set<T, H, E, A>> : SetCodec<std::unordered_set<T, H, E, A>> {};
template <class T, class C, class A>
struct Codec<std::set<T, C, A>> : SetCodec<std::set<T, C, A>> {};

}  // namespace zoral::serde
