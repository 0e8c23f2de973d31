// pairs.h — two-element tuples, and hash tables keyed by records: such a table
// is written as an array of [key, value] pairs, since a record cannot be a
// JSON object key.
#pragma once

#include <utility>

#include "core/serde/collections.h"

namespace zoral::serde {

// ---- pair -------------------------------------------------------------------
template <class A, class B>
struct Codec<std::pair<A, B>> {
  using P = std::pair<A, B>;
  static constexpr bool kReferenceable = false;
  static constexpr std::string_view kName = "Tuple";
  static std::string name() { return "Tuple_of_" + schema_name<A>() + "_and_" + schema_name<B>(); }
  static void write(const P& p, std::string& out) {
    out += '[';
    Codec<A>::write(p.first, out);
    out += ',';
    Codec<B>::write(p.second, out);
    out += ']';
  }
  static bool read(const Value& v, P& out, Ctx& ctx) {
    if (v.kind != Kind::Array) return ctx.invalid_type(v, "a tuple of size 2");
    if (v.items.size() < 2) return ctx.invalid_length(v.items.size(), "a tuple of size 2", v);
    if (!Codec<A>::read(v.items[0], out.first, ctx) || !Codec<B>::read(v.items[1], out.second, ctx)) return false;
    if (v.items.size() > 2) return ctx.long_sequence(v, 2);
    return true;
  }
  static Value schema(SchemaGenerator& g) {
    Value s = type_schema("array");
    Value items = Value::array();
    items.push(g.subschema_for<A>());
    items.push(g.subschema_for<B>());
    s.set("items", std::move(items));
    s.set("maxItems", Value::unsigned_(2));
    s.set("minItems", Value::unsigned_(2));
    return s;
  }
  static sigma::SigmaTypeDecl sigma_decl() { return sigma::list_decl(); }
  static void sigma_extend(sigma::SigmaSchema& s) { sigma::extend_with_leaf(s, sigma_decl()); }
  static sigma::RuntimeValue lens(const P&, sigma::OffsetPath) { return sigma::RuntimeValue::missing(); }
  static void feed(const P& p, Hasher& h) { Codec<A>::feed(p.first, h); Codec<B>::feed(p.second, h); }
  static bool eq(const P& a, const P& b) { return Codec<A>::eq(a.first, b.first) && Codec<B>::eq(a.second, b.second); }
  static std::size_t children(const P& p, SizeCtx& c) { return Codec<A>::children(p.first, c) + Codec<B>::children(p.second, c); }
  static void debug(const P& p, std::string& out) {
    out += '(';
    Codec<A>::debug(p.first, out);
    out += ", ";
    Codec<B>::debug(p.second, out);
    out += ')';
  }
  static bool empty(const P&) { return false; }
};

// A hash table keyed by records: sz::Hash<K> and sz::Equal<K> mark it.
template <class K, class V>
using RecordTable = std::unordered_map<K, V, Hash<K>, Equal<K>>;

template <class K, class V, class A>
struct Codec<std::unordered_map<K, V, Hash<K>, Equal<K>, A>> {
  using M = std::unordered_map<K, V, Hash<K>, Equal<K>, A>;
  static constexpr bool kReferenceable = false;
  static constexpr std::string_view kName = "Array";
  static void write(const M& m, std::string& out) {
    out += '[';
    bool first = true;
    for (const auto& [k, v] : m) {
      if (!first) out += ',';
      first = false;
      out += '[';
      Codec<K>::write(k, out);
      out += ',';
      Codec<V>::write(v, out);
      out += ']';
    }
    out += ']';
  }
  static bool read(const Value& v, M& out, Ctx& ctx) {
    if (v.kind != Kind::Array) return ctx.invalid_type(v, "a sequence");
    M built;
    built.reserve(reserve_count(v.items.size(), sizeof(typename M::value_type)));
    for (const Value& item : v.items) {
      std::pair<K, V> entry;
      if (!Codec<std::pair<K, V>>::read(item, entry, ctx)) return false;
      built.insert_or_assign(std::move(entry.first), std::move(entry.second));  // a repeated key: the later value wins
    }
    out = std::move(built);
    return true;
  }
  static Value schema(SchemaGenerator& g) {
    Value s = type_schema("array");
    s.set("items", Codec<std::pair<K, V>>::schema(g));
    return s;
  }
  static sigma::SigmaTypeDecl sigma_decl() { return sigma::list_decl(); }
  static void sigma_extend(sigma::SigmaSchema& s) { sigma::extend_with_leaf(s, sigma_decl()); }
  static sigma::RuntimeValue lens(const M&, sigma::OffsetPath) { return sigma::RuntimeValue::missing(); }
  static void feed(const M& m, Hasher& h) {
    std::uint64_t sum = 0;  // order-free
    for (const auto& [k, v] : m) {
      Hasher e;
      Codec<K>::feed(k, e);
      Codec<V>::feed(v, e);
      sum += e.finish();
    }
    h.unit(m.size());
    h.unit(sum);
  }
  static bool eq(const M& a, const M& b) { return detail::tables_equal(a, b); }
  static std::size_t children(const M& m, SizeCtx& c) {
    std::size_t n = detail::table_storage(m);
    for (const auto& [k, v] : m) n += Codec<K>::children(k, c) + Codec<V>::children(v, c);
    return n;
  }
  static void debug(const M& m, std::string& out) {
    out += '{';
    bool first = true;
    for (const auto& [k, v] : m) {
      if (!first) out += ", ";
      first = false;
      Codec<K>::debug(k, out);
      out += ": ";
      Codec<V>::debug(v, out);
    }
    out += '}';
  }
  static bool empty(const M& m) { return m.empty(); }
};

}  // namespace zoral::serde
