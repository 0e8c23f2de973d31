// path_key.h — keys of the file-verdict and registry tables: PathKey (a file
// path made comparable, with the file's SHA-1) and RegKey (a pair of texts).
// Both are written as one text where they key a JSON object.
#pragma once

#include <string>
#include <string_view>

#include "core/serde/collections.h"

namespace zoral::types {

// The path with double quotes stripped from both ends and lower-cased by the
// Unicode lower-case mapping.
std::string path_as_key(std::string_view path);

struct PathKey {
  std::string original;  // the path as received
  std::string key;       // path_as_key(original)
  std::string sha1;

  static PathKey from_path(std::string_view path, std::string_view sha1);
  // "<sha1>|<original>"
  std::string to_text() const;
  // Errors carry the whole text read.
  static serde::Result<PathKey> from_text(std::string_view text);

  friend bool operator==(const PathKey& a, const PathKey& b) { return a.key == b.key && a.sha1 == b.sha1; }
};

struct PathKeyHash {
  std::size_t operator()(const PathKey& k) const noexcept {
    return std::hash<std::string>{}(k.key) * 31 + std::hash<std::string>{}(k.sha1);
  }
};

struct RegKey {
  std::string first;
  std::string second;

  std::string to_text() const { return first + "|" + second; }
  // Splits at the first vertical bar; both parts come back lower-cased.
  static serde::Result<RegKey> from_text(std::string_view text);

  friend bool operator==(const RegKey&, const RegKey&) = default;
};

struct RegKeyHash {
  std::size_t operator()(const RegKey& k) const noexcept {
    return std::hash<std::string>{}(k.first) * 31 + std::hash<std::string>{}(k.second);
  }
};

}  // namespace zoral::types

namespace zoral::serde {

// The text form as a value and as a key; `Expect` is the expectation of a
// value that is not a string.
template <class K, const std::string_view& Name, const std::string_view& Expect>
struct TextFormCodec {
  static constexpr std::string_view kName = Name;
  static constexpr bool kReferenceable = false;
  static void write(const K& v, std::string& out) { write_string(out, v.to_text()); }
  static bool read(const Value& v, K& out, Ctx& ctx) {
    if (v.kind != Kind::String) return ctx.invalid_type(v, Expect);
    auto r = K::from_text(v.s);
    if (!r) return ctx.fail(r.error().message(), v.end);
    out = std::move(*r);
    return true;
  }
  static Value schema(SchemaGenerator&) { return type_schema("string"); }
  static sigma::SigmaTypeDecl sigma_decl() { return sigma::primitive_decl("String"); }
  static void sigma_extend(sigma::SigmaSchema& s) { sigma::extend_with_leaf(s, sigma_decl()); }
  static sigma::RuntimeValue lens(const K&, sigma::OffsetPath) { return sigma::RuntimeValue::missing(); }
  static bool eq(const K& a, const K& b) { return a == b; }
  static void debug(const K& v, std::string& out) { out += v.to_text(); }
  static bool empty(const K&) { return false; }
};

inline constexpr std::string_view kPathKeyName = "PathKey", kPathKeyExpect = "a string with path key";
inline constexpr std::string_view kRegKeyName = "RegKey", kRegKeyExpect = "a string";

template <>
struct Codec<types::PathKey> : TextFormCodec<types::PathKey, kPathKeyName, kPathKeyExpect> {
  static void feed(const types::PathKey& k, Hasher& h) { h.bytes(k.key); h.unit(0xFF); h.bytes(k.sha1); h.unit(0xFF); }
  static std::size_t children(const types::PathKey& k, SizeCtx&) {
    return k.original.capacity() + k.key.capacity() + k.sha1.capacity();
  }
};

template <>
struct Codec<types::RegKey> : TextFormCodec<types::RegKey, kRegKeyName, kRegKeyExpect> {
  static void feed(const types::RegKey& k, Hasher& h) { h.bytes(k.first); h.unit(0xFF); h.bytes(k.second); h.unit(0xFF); }
  static std::size_t children(const types::RegKey& k, SizeCtx& c) {
    return Codec<std::string>::children(k.first, c) + Codec<std::string>::children(k.second, c);
  }
};

template <class K>
struct TextKeyCodec {
  static void write(const K& k, std::string& out) { write_string(out, k.to_text()); }
  static bool read(const Member& m, K& out, Ctx& ctx) {
    auto r = K::from_text(m.key);
    if (!r) return ctx.fail(r.error().message(), m.key_end);
    out = std::move(*r);
    return true;
  }
};
template <>
struct KeyCodec<types::PathKey> : TextKeyCodec<types::PathKey> {};
template <>
struct KeyCodec<types::RegKey> : TextKeyCodec<types::RegKey> {};

}  // namespace zoral::serde
