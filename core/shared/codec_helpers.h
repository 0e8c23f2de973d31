// codec_helpers.h — value types the shared records need beyond what the record
// mechanism offers today: enumerations without data (written as names or as
// numbers), text-keyed maps and sets, a flag under its own read-write lock, a
// codec that reuses a described base record, and a verbatim JSON value for
// payloads whose record is built elsewhere.
// TODO(serde owner): fold these into core/serde once its own enum and map
// helpers land; the forms here follow the record conventions exactly.
#pragma once

#include <map>
#include <set>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "core/serde/record.h"

namespace zoral::serde {

// ---- enumerations without data -------------------------------------------
// Specialise EnumDesc<E> with:
//   kName, kNs                 type and Sigma namespace
//   kNumeric                   true: written as its number; false: as its name
//   kValues                    the numbers, in declaration order
//   kEnumerators               debug names (and, unless kNumeric, the written names)
//   kSchemaNames               names the JSON schema lists
//   kDescription               schema description (may be empty)
template <class E>
struct EnumDesc;

template <class E>
concept DescribedEnum = requires { EnumDesc<E>::kValues; };

template <class E>
struct Codec<E, std::enable_if_t<DescribedEnum<E>>> {
  using D = EnumDesc<E>;
  static constexpr std::string_view kName = D::kName;
  static constexpr bool kReferenceable = true;
  static constexpr std::size_t N = std::size(D::kValues);

  static std::size_t index_of(E v) {
    for (std::size_t k = 0; k < N; ++k)
      if (D::kValues[k] == static_cast<std::uint64_t>(v)) return k;
    return 0;
  }
  static void write(E v, std::string& out) {
    if constexpr (D::kNumeric) write_u64(out, static_cast<std::uint64_t>(v));
    else write_string(out, D::kEnumerators[index_of(v)]);
  }
  static bool read(const Value& v, E& out, Ctx& ctx) {
    if constexpr (D::kNumeric) {
      std::uint64_t x = 0;
      if (!read_u64(v, x, ctx)) return false;
      for (std::size_t k = 0; k < N; ++k)
        if (D::kValues[k] == x) { out = static_cast<E>(x); return true; }
      std::string expected = "one of: ";
      for (std::size_t k = 0; k < N; ++k) expected += (k ? ", " : "") + std::to_string(D::kValues[k]);
      return ctx.invalid_value(v, expected);
    } else {
      std::size_t index = 0;
      const Value* body = nullptr;
      if (!read_variant(v, D::kEnumerators, N, index, body, ctx)) return false;
      if (!read_unit_body(body, ctx)) return false;
      out = static_cast<E>(D::kValues[index]);
      return true;
    }
  }
  static Value schema(SchemaGenerator&) {
    Value s = Value::object();
    if (!D::kDescription.empty()) s.set("description", Value::string(std::string(D::kDescription)));
    Value names = Value::array();
    for (std::string_view n : D::kSchemaNames) names.push(Value::string(std::string(n)));
    s.set("enum", std::move(names));
    return s;
  }
  static sigma::SigmaTypeDecl sigma_decl() { return {std::string(D::kNs), std::string(D::kName), true}; }
  static void sigma_extend(sigma::SigmaSchema& s) { s.insert(sigma_decl(), {}); }
  static sigma::RuntimeValue lens(E, sigma::OffsetPath) { return sigma::RuntimeValue::missing(); }
  static void feed(E v, Hasher& h) { h.unit(static_cast<std::uint64_t>(v)); }
  static bool eq(E a, E b) { return a == b; }
  static std::size_t children(E, SizeCtx&) { return 0; }
  static void debug(E v, std::string& out) { out += D::kEnumerators[index_of(v)]; }
  static bool empty(E) { return false; }
};

// ---- text-keyed map --------------------------------------------------------
// Held sorted so that written forms are reproducible; the stored form gives
// the order no meaning. A repeated key keeps its last value.
template <class V>
struct Codec<std::map<std::string, V>> {
  using M = std::map<std::string, V>;
  static constexpr bool kReferenceable = false;
  static constexpr std::string_view kName = "Map";
  static void write(const M& m, std::string& out) {
    out += '{';
    bool first = true;
    for (const auto& [k, v] : m) {
      if (!first) out += ',';
      first = false;
      write_string(out, k);
      out += ':';
      Codec<V>::write(v, out);
    }
    out += '}';
  }
  static bool read(const Value& v, M& out, Ctx& ctx) {
    if (v.kind != Kind::Object) return ctx.invalid_type(v, "a map");
    out.clear();
    for (const Member& m : v.members) {
      V x{};
      if (!Codec<V>::read(m.value, x, ctx)) return false;
      out[m.key] = std::move(x);
    }
    return true;
  }
  static Value schema(SchemaGenerator& g) {
    Value s = type_schema("object");
    s.set("additionalProperties", g.subschema_for<V>());
    return s;
  }
  static sigma::SigmaTypeDecl sigma_decl() { return sigma::set_decl(); }
  static void sigma_extend(sigma::SigmaSchema& s) { sigma::extend_with_leaf(s, sigma_decl()); }
  static sigma::RuntimeValue lens(const M&, sigma::OffsetPath) { return sigma::RuntimeValue::missing(); }
  static void feed(const M& m, Hasher& h) {
    h.unit(m.size());
    for (const auto& [k, v] : m) { h.bytes(k); h.unit(0xFF); Codec<V>::feed(v, h); }
  }
  static bool eq(const M& a, const M& b) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
      if (i->first != j->first || !Codec<V>::eq(i->second, j->second)) return false;
    return true;
  }
  static std::size_t children(const M& m, SizeCtx& c) {
    std::size_t n = 0;
    for (const auto& [k, v] : m) n += 48 + sizeof(std::string) + sizeof(V) + Codec<std::string>::children(k, c) + Codec<V>::children(v, c);
    return n;
  }
  static void debug(const M& m, std::string& out) {
    out += '{';
    bool first = true;
    for (const auto& [k, v] : m) {
      if (!first) out += ", ";
      first = false;
      Codec<std::string>::debug(k, out);
      out += ": ";
      Codec<V>::debug(v, out);
    }
    out += '}';
  }
  static bool empty(const M& m) { return m.empty(); }
};

// ---- set of texts ------------------------------------------------------------
template <>
struct Codec<std::set<std::string>> {
  using S = std::set<std::string>;
  static constexpr bool kReferenceable = false;
  static constexpr std::string_view kName = "Set";
  static void write(const S& s, std::string& out) {
    out += '[';
    bool first = true;
    for (const std::string& x : s) {
      if (!first) out += ',';
      first = false;
      write_string(out, x);
    }
    out += ']';
  }
  static bool read(const Value& v, S& out, Ctx& ctx) {
    if (v.kind != Kind::Array) return ctx.invalid_type(v, "a sequence");
    out.clear();
    for (const Value& item : v.items) {
      std::string x;
      if (!read_string(item, x, ctx)) return false;
      out.insert(std::move(x));
    }
    return true;
  }
  static Value schema(SchemaGenerator&) {
    Value s = type_schema("array");
    s.set("items", type_schema("string"));
    return s;
  }
  static sigma::SigmaTypeDecl sigma_decl() { return sigma::set_decl(); }
  static void sigma_extend(sigma::SigmaSchema& s) { sigma::extend_with_leaf(s, sigma_decl()); }
  static sigma::RuntimeValue lens(const S&, sigma::OffsetPath) { return sigma::RuntimeValue::missing(); }
  static void feed(const S& s, Hasher& h) {
    h.unit(s.size());
    for (const std::string& x : s) { h.bytes(x); h.unit(0xFF); }
  }
  static bool eq(const S& a, const S& b) { return a == b; }
  static std::size_t children(const S& s, SizeCtx& c) {
    std::size_t n = 0;
    for (const std::string& x : s) n += 32 + sizeof(std::string) + Codec<std::string>::children(x, c);
    return n;
  }
  static void debug(const S& s, std::string& out) {
    out += '{';
    bool first = true;
    for (const std::string& x : s) {
      if (!first) out += ", ";
      first = false;
      Codec<std::string>::debug(x, out);
    }
    out += '}';
  }
  static bool empty(const S& s) { return s.empty(); }
};

// ---- a codec that reuses the described base record of a derived type -------
// A record whose stored form, schema or reader differs from the derived forms
// keeps its field table on a base struct and overrides only what differs.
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

// ---- a JSON value kept as received -----------------------------------------
// Stands for a record whose own description is built by other work; the value
// is kept and written back unchanged so nothing stored is lost meanwhile.
struct RawJson {
  Value value = Value::object();
};

template <class Tag>
struct RawRecord : RawJson {
  static std::string schema_name() { return std::string(Tag::kDefinition); }
};

template <class Tag>
struct Codec<RawRecord<Tag>> {
  using R = RawRecord<Tag>;
  static constexpr std::string_view kName = Tag::kName;
  static constexpr bool kReferenceable = true;
  static void write(const R& r, std::string& out) { write_value(out, r.value); }
  static bool read(const Value& v, R& out, Ctx&) { out.value = v; return true; }
  static Value schema(SchemaGenerator&) { return Value::object(); }
  static sigma::SigmaTypeDecl sigma_decl() { return {std::string(Tag::kNs), std::string(Tag::kName), false}; }
  static void sigma_extend(sigma::SigmaSchema& s) { s.insert(sigma_decl(), {}); }
  static sigma::RuntimeValue lens(const R&, sigma::OffsetPath) { return sigma::RuntimeValue::missing(); }
  static void feed(const R& r, Hasher& h) { h.bytes(to_json(r.value)); }
  static bool eq(const R& a, const R& b) { return a.value == b.value; }
  static std::size_t children(const R& r, SizeCtx&) { return to_json(r.value).size(); }
  static void debug(const R& r, std::string& out) { out += Tag::kName; out += '('; out += to_json(r.value); out += ')'; }
  static bool empty(const R&) { return false; }
};

}  // namespace zoral::serde

namespace zoral::types {

// A flag that may change while its record is shared for reading. A copy
// reads the value under the shared lock and gets a lock of its own.
class ClonableRwLock {
 public:
  ClonableRwLock() = default;
  explicit ClonableRwLock(bool v) : inner_(v) {}
  ClonableRwLock(const ClonableRwLock& o) : inner_(o.get()) {}
  ClonableRwLock& operator=(const ClonableRwLock& o) {
    if (this != &o) set(o.get());
    return *this;
  }
  bool get() const { std::shared_lock lock(mu_); return inner_; }
  void set(bool v) { std::unique_lock lock(mu_); inner_ = v; }

 private:
  mutable std::shared_mutex mu_;
  bool inner_ = false;
};

}  // namespace zoral::types

namespace zoral::serde {

template <>
struct Codec<types::ClonableRwLock> {
  using L = types::ClonableRwLock;
  static constexpr std::string_view kName = "Boolean";
  static constexpr bool kReferenceable = false;
  static void write(const L& v, std::string& out) { out += v.get() ? "true" : "false"; }
  static bool read(const Value& v, L& out, Ctx& ctx) {
    bool b = false;
    if (!read_bool(v, b, ctx)) return false;
    out.set(b);
    return true;
  }
  static Value schema(SchemaGenerator&) { return type_schema("boolean"); }
  static sigma::SigmaTypeDecl sigma_decl() { return sigma::primitive_decl("bool"); }
  static void sigma_extend(sigma::SigmaSchema& s) { sigma::extend_with_leaf(s, sigma_decl()); }
  static sigma::RuntimeValue lens(const L&, sigma::OffsetPath) { return sigma::RuntimeValue::missing(); }
  static void feed(const L& v, Hasher& h) { h.unit(v.get()); }
  static bool eq(const L& a, const L& b) { return a.get() == b.get(); }
  static std::size_t children(const L&, SizeCtx&) { return 0; }
  static void debug(const L& v, std::string& out) { out += v.get() ? "ClonableRwLock { inner: true }" : "ClonableRwLock { inner: false }"; }
  static bool empty(const L&) { return false; }
};

// Removes one property from a record's object schema (a field that is stored
// but that the schema does not describe).
inline void drop_property(Value& schema, std::string_view key) {
  for (Member& m : schema.members) {
    if (m.key != "properties") continue;
    auto& props = m.value.members;
    for (auto it = props.begin(); it != props.end(); ++it)
      if (it->key == key) { props.erase(it); break; }
  }
}

}  // namespace zoral::serde
