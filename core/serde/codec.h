// codec.h — everything one value type offers, derived per type: compact JSON
// writing, reading from a value tree, JSON Schema, Sigma view and lens, hash
// feed and equality, deep size and debug text. Primitives, optionals and lists
// are here; records get theirs from record.h.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/serde/json.h"
#include "core/serde/reader.h"
#include "meta-lang/reflect/sigma_type.h"

namespace zoral::serde {

// The feed of a hashed value: 64-bit units and byte runs, mixed with a key.
class Hasher {
 public:
  explicit Hasher(std::uint64_t seed = 0) : h_(seed ^ 0x243f6a8885a308d3ull) {}
  void unit(std::uint64_t v) { mix(v); }
  void bytes(std::string_view s) {
    for (unsigned char c : s) h_ = (h_ ^ c) * 0x100000001b3ull;
  }
  std::uint64_t finish() const { std::uint64_t x = h_; x ^= x >> 33; x *= 0xff51afd7ed558ccdull; x ^= x >> 33; return x; }

 private:
  void mix(std::uint64_t v) { h_ = (h_ ^ v) * 0x9e3779b97f4a7c15ull; h_ ^= h_ >> 29; }
  std::uint64_t h_;
};

// Remembers shared values already counted during one measurement.
struct SizeCtx {
  std::unordered_set<const void*> seen;
};

// Builds the schema document: named definitions, each built once.
class SchemaGenerator {
 public:
  static constexpr std::string_view kDefinitionsPath = "#/definitions/";
  static constexpr std::string_view kMetaSchema = "https://json-schema.org/draft/2019-09/schema";
  template <class T>
  Value subschema_for();
  std::map<std::string, Value>& definitions() { return defs_; }

 private:
  std::map<std::string, Value> defs_;
};

// Puts a schema object's keywords in the writer's order and sorts the names
// under "properties" and "definitions".
void order_schema(Value& schema);
Value ref_schema(std::string_view name);
Value type_schema(std::string_view type, std::string_view format = {}, bool unsigned_min = false);
// Adds "null" to what a schema allows.
Value nullable(Value s);

template <class T, class = void>
struct Codec;

template <class T>
concept Coded = requires { Codec<T>::kName; };

// A type may name its codec itself (`using serde_codec = ...;` inside it).
// The choice then travels with the type and cannot depend on which headers
// were seen first.
template <class T>
concept SelfCoded = requires { typename T::serde_codec; };
template <class T>
struct Codec<T, std::enable_if_t<SelfCoded<T>>> : T::serde_codec {};

// ---- text -------------------------------------------------------------
template <>
struct Codec<std::string> {
  static constexpr std::string_view kName = "String";
  static constexpr bool kReferenceable = false;
  static void write(const std::string& v, std::string& out) { write_string(out, v); }
  static bool read(const Value& v, std::string& out, Ctx& ctx) { return read_string(v, out, ctx); }
  static Value schema(SchemaGenerator&) { return type_schema("string"); }
  static sigma::SigmaTypeDecl sigma_decl() { return sigma::primitive_decl("String"); }
  static void sigma_extend(sigma::SigmaSchema& s) { sigma::extend_with_leaf(s, sigma_decl()); }
  static sigma::RuntimeValue lens(const std::string& v, sigma::OffsetPath p) {
    return p.empty() ? sigma::RuntimeValue::string(v) : sigma::RuntimeValue::missing();
  }
  static void feed(const std::string& v, Hasher& h) { h.bytes(v); h.unit(0xFF); }
  static bool eq(const std::string& a, const std::string& b) { return a == b; }
  static std::size_t children(const std::string& v, SizeCtx&) {
    return v.capacity() > 15 ? v.capacity() + 1 : 0;  // short texts live inside the object
  }
  static void debug(const std::string& v, std::string& out);
  static bool empty(const std::string& v) { return v.empty(); }
};

// ---- bool and integers -----------------------------------------------
template <class T, class Tag>
struct ScalarCodec {
  static constexpr bool kReferenceable = false;
  static sigma::SigmaTypeDecl sigma_decl() { return sigma::primitive_decl(Tag::kSigma); }
  static void sigma_extend(sigma::SigmaSchema& s) { sigma::extend_with_leaf(s, sigma_decl()); }
  static void feed(const T& v, Hasher& h) { h.unit(static_cast<std::uint64_t>(v)); }
  static bool eq(const T& a, const T& b) { return a == b; }
  static std::size_t children(const T&, SizeCtx&) { return 0; }
  static bool empty(const T&) { return false; }
};

struct BoolTag { static constexpr std::string_view kSigma = "bool"; };
template <>
struct Codec<bool> : ScalarCodec<bool, BoolTag> {
  static constexpr std::string_view kName = "Boolean";
  static void write(bool v, std::string& out) { out += v ? "true" : "false"; }
  static bool read(const Value& v, bool& out, Ctx& ctx) { return read_bool(v, out, ctx); }
  static Value schema(SchemaGenerator&) { return type_schema("boolean"); }
  static sigma::RuntimeValue lens(bool v, sigma::OffsetPath p) {
    return p.empty() ? sigma::RuntimeValue::boolean(v) : sigma::RuntimeValue::missing();
  }
  static void debug(bool v, std::string& out) { out += v ? "true" : "false"; }
};

template <class T>
struct IntTag;
template <> struct IntTag<std::uint64_t> { static constexpr std::string_view kSigma = "u64", kName = "uint64", kFormat = "uint64"; };
template <> struct IntTag<std::uint32_t> { static constexpr std::string_view kSigma = "u32", kName = "uint32", kFormat = "uint32"; };
template <> struct IntTag<std::uint8_t> { static constexpr std::string_view kSigma = "u8", kName = "uint8", kFormat = "uint8"; };
template <> struct IntTag<std::int64_t> { static constexpr std::string_view kSigma = "i64", kName = "int64", kFormat = "int64"; };
template <> struct IntTag<std::int32_t> { static constexpr std::string_view kSigma = "i32", kName = "int32", kFormat = "int32"; };

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> : ScalarCodec<T, IntTag<T>> {
  static constexpr std::string_view kName = IntTag<T>::kName;
  static void write(T v, std::string& out) {
    if constexpr (std::is_signed_v<T>) write_i64(out, v); else write_u64(out, v);
  }
  static bool read(const Value& v, T& out, Ctx& ctx) {
    if constexpr (std::is_signed_v<T>) {
      std::int64_t x;
      if (!read_i64(v, x, ctx, IntTag<T>::kSigma, std::numeric_limits<T>::min(), std::numeric_limits<T>::max())) return false;
      out = static_cast<T>(x);
    } else {
      std::uint64_t x;
      if (!read_u64(v, x, ctx, IntTag<T>::kSigma, std::numeric_limits<T>::max())) return false;
      out = static_cast<T>(x);
    }
    return true;
  }
  static Value schema(SchemaGenerator&) { return type_schema("integer", IntTag<T>::kFormat, std::is_unsigned_v<T>); }
  static sigma::RuntimeValue lens(T v, sigma::OffsetPath p) {
    if (!p.empty()) return sigma::RuntimeValue::missing();
    if constexpr (std::is_same_v<T, std::uint8_t>) return sigma::RuntimeValue::integer(v);
    else return sigma::int_value(v);
  }
  static void debug(T v, std::string& out) { out += std::to_string(v); }
};

// ---- optional ---------------------------------------------------------
template <class T>
struct Codec<std::optional<T>> {
  static constexpr bool kOptional = true;
  static constexpr bool kReferenceable = false;
  static inline const std::string kNameStorage = "Nullable_" + std::string(Codec<T>::kName);
  static constexpr std::string_view kName = "Nullable";
  static std::string name() { return kNameStorage; }
  static void write(const std::optional<T>& v, std::string& out) {
    if (v) Codec<T>::write(*v, out); else out += "null";
  }
  static bool read(const Value& v, std::optional<T>& out, Ctx& ctx) {
    if (v.kind == Kind::Null) { out.reset(); return true; }
    T inner{};
    if (!Codec<T>::read(v, inner, ctx)) return false;
    out = std::move(inner);
    return true;
  }
  static Value schema(SchemaGenerator& g) { return nullable(g.subschema_for<T>()); }
  static sigma::SigmaTypeDecl sigma_decl() { return Codec<T>::sigma_decl(); }
  static void sigma_extend(sigma::SigmaSchema& s) { Codec<T>::sigma_extend(s); }
  static sigma::RuntimeValue lens(const std::optional<T>& v, sigma::OffsetPath p) {
    return v ? Codec<T>::lens(*v, p) : sigma::RuntimeValue::missing();
  }
  static void feed(const std::optional<T>& v, Hasher& h) {
    h.unit(v ? 1 : 0);
    if (v) Codec<T>::feed(*v, h);
  }
  static bool eq(const std::optional<T>& a, const std::optional<T>& b) {
    return a.has_value() == b.has_value() && (!a || Codec<T>::eq(*a, *b));
  }
  static std::size_t children(const std::optional<T>& v, SizeCtx& c) { return v ? Codec<T>::children(*v, c) : 0; }
  static void debug(const std::optional<T>& v, std::string& out) {
    if (!v) { out += "None"; return; }
    out += "Some(";
    Codec<T>::debug(*v, out);
    out += ")";
  }
  static bool empty(const std::optional<T>& v) { return !v; }
};

// ---- list ---------------------------------------------------------------
template <class T>
struct Codec<std::vector<T>> {
  static constexpr bool kReferenceable = false;
  static constexpr std::string_view kName = "Array";
  static void write(const std::vector<T>& v, std::string& out) {
    out += '[';
    for (std::size_t k = 0; k < v.size(); ++k) {
      if (k) out += ',';
      Codec<T>::write(v[k], out);
    }
    out += ']';
  }
  static bool read(const Value& v, std::vector<T>& out, Ctx& ctx) {
    if (v.kind != Kind::Array) return ctx.invalid_type(v, "a sequence");
    out.clear();
    out.reserve(reserve_count(v.items.size(), sizeof(T)));
    for (const Value& item : v.items) {
      T x{};
      if (!Codec<T>::read(item, x, ctx)) return false;
      out.push_back(std::move(x));
    }
    return true;
  }
  static Value schema(SchemaGenerator& g) {
    Value s = type_schema("array");
    s.set("items", g.subschema_for<T>());
    return s;
  }
  static sigma::SigmaTypeDecl sigma_decl() { return sigma::list_decl(); }
  static void sigma_extend(sigma::SigmaSchema& s) { sigma::extend_with_leaf(s, sigma_decl()); }
  static sigma::RuntimeValue lens(const std::vector<T>&, sigma::OffsetPath) { return sigma::RuntimeValue::missing(); }
  static void feed(const std::vector<T>& v, Hasher& h) {
    h.unit(v.size());
    for (const T& x : v) Codec<T>::feed(x, h);
  }
  static bool eq(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
      if (!Codec<T>::eq(a[k], b[k])) return false;
    return true;
  }
  static std::size_t children(const std::vector<T>& v, SizeCtx& c) {
    std::size_t n = v.capacity() * sizeof(T);
    for (const T& x : v) n += Codec<T>::children(x, c);
    return n;
  }
  static void debug(const std::vector<T>& v, std::string& out) {
    out += '[';
    for (std::size_t k = 0; k < v.size(); ++k) {
      if (k) out += ", ";
      Codec<T>::debug(v[k], out);
    }
    out += ']';
  }
  static bool empty(const std::vector<T>& v) { return v.empty(); }
};

// Definition name of a type as the schema documents compose it.
template <class T>
std::string schema_name() {
  if constexpr (requires { T::schema_name(); }) return T::schema_name();
  else if constexpr (requires { Codec<T>::name(); }) return Codec<T>::name();
  else return std::string(Codec<T>::kName);
}

template <class T>
Value SchemaGenerator::subschema_for() {
  if constexpr (!Codec<T>::kReferenceable) {
    return Codec<T>::schema(*this);
  } else {
    std::string name = schema_name<T>();
    if (!defs_.count(name)) {
      defs_[name] = Value::boolean(false);  // placeholder: a type that reaches itself gets the reference
      Value built = Codec<T>::schema(*this);
      order_schema(built);
      defs_[name] = std::move(built);
    }
    return ref_schema(name);
  }
}

// ---- entry points -------------------------------------------------------
template <Coded T>
std::string to_json(const T& v) {
  std::string out;
  Codec<T>::write(v, out);
  return out;
}

// Into a JSON value tree: the members of every object sorted by key.
template <Coded T>
Value to_value(const T& v) {
  auto parsed = parse_json(to_json(v));
  Value tree = parsed ? std::move(*parsed) : Value::null();
  to_value_tree(tree);
  return tree;
}

template <Coded T>
Result<T> from_value(const Value& tree, Policy policy) {
  Ctx ctx(policy);
  T out{};
  if (!Codec<T>::read(tree, out, ctx)) return ctx.error;
  return out;
}

// Reads JSON text directly, with positions in its errors.
template <Coded T>
Result<T> from_json(std::string_view text) {
  auto tree = parse_json(text);
  if (!tree) return Error(with_position(tree.error(), text));
  Ctx ctx(Policy::json_text(), text);
  T out{};
  if (!Codec<T>::read(*tree, out, ctx)) return Error(with_position(ctx.error, text));
  return out;
}

// Reads a value tree parsed earlier (sorted members, one value per key).
template <Coded T>
Result<T> from_value_tree(Value tree) {
  to_value_tree(tree);
  return from_value<T>(tree, Policy::value_tree());
}

// Reads buffered content (input order, repeated keys kept).
template <Coded T>
Result<T> from_buffered(const Value& content, bool by_value = true) {
  return from_value<T>(content, by_value ? Policy::buffered() : Policy::buffered_by_ref());
}

template <Coded T>
std::string debug(const T& v) {
  std::string out;
  Codec<T>::debug(v, out);
  return out;
}

// The multi-line debug form: each field, element or wrapped value on a line of
// its own, followed by a comma, indented four blanks per level.
std::string multiline_debug(std::string_view compact);
template <Coded T>
std::string debug_multiline(const T& v) { return multiline_debug(debug(v)); }

template <Coded T>
bool equals(const T& a, const T& b) { return Codec<T>::eq(a, b); }

template <Coded T>
std::uint64_t hash_of(const T& v, std::uint64_t seed = 0) {
  Hasher h(seed);
  Codec<T>::feed(v, h);
  return h.finish();
}

// A hash functor and equality for hash tables keyed by records.
template <Coded T>
struct Hash {
  std::uint64_t seed = 0;
  std::size_t operator()(const T& v) const { return hash_of(v, seed); }
};
template <Coded T>
struct Equal {
  bool operator()(const T& a, const T& b) const { return Codec<T>::eq(a, b); }
};

template <Coded T>
std::size_t deep_size_of(const T& v) {
  SizeCtx ctx;
  return sizeof(T) + Codec<T>::children(v, ctx);
}

// The schema document of a root type: "$schema", its schema with a title, and
// every definition it reached.
template <Coded T>
Value root_schema_for() {
  SchemaGenerator g;
  Value root = Codec<T>::schema(g);
  if (root.kind == Kind::Bool) root = root.b ? Value::object() : [] { Value o = Value::object(); o.set("not", Value::object()); return o; }();
  if (!root.find("title")) root.set("title", Value::string(schema_name<T>()));
  order_schema(root);
  Value doc = Value::object();
  doc.set("$schema", Value::string(std::string(SchemaGenerator::kMetaSchema)));
  for (Member& m : root.members) doc.members.push_back(std::move(m));
  if (!g.definitions().empty()) {
    Value defs = Value::object();
    for (auto& [name, s] : g.definitions()) defs.members.push_back(Member{name, std::move(s), 0});
    doc.set("definitions", std::move(defs));
  }
  return doc;
}

}  // namespace zoral::serde
