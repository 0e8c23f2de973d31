// value.h — one parsed JSON value: an ordered tree that keeps repeated keys in
// input order and the byte span of every node in its source text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zoral::serde {

enum class Kind : std::uint8_t { Null, Bool, U64, I64, F64, String, Array, Object };

struct Member;

struct Value {
  Kind kind = Kind::Null;
  bool b = false;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  std::string s;
  std::vector<Value> items;     // Array
  std::vector<Member> members;  // Object, input order, duplicates kept
  std::uint32_t begin = 0;      // first byte of the node in its source
  std::uint32_t end = 0;        // one past its last byte

  static Value null() { return {}; }
  static Value boolean(bool v) { Value x; x.kind = Kind::Bool; x.b = v; return x; }
  static Value unsigned_(std::uint64_t v) { Value x; x.kind = Kind::U64; x.u = v; return x; }
  static Value signed_(std::int64_t v) {
    if (v >= 0) return unsigned_(static_cast<std::uint64_t>(v));
    Value x; x.kind = Kind::I64; x.i = v; return x;
  }
  static Value number(double v) { Value x; x.kind = Kind::F64; x.f = v; return x; }
  static Value string(std::string v) { Value x; x.kind = Kind::String; x.s = std::move(v); return x; }
  static Value array() { Value x; x.kind = Kind::Array; return x; }
  static Value object() { Value x; x.kind = Kind::Object; return x; }

  Value& push(Value v) { items.push_back(std::move(v)); return items.back(); }
  Value& set(std::string key, Value v);  // appends (or replaces a key already there)
  const Value* find(std::string_view key) const;
  bool operator==(const Value& o) const;
};

// Kind of a map key. JSON gives text keys only; buffered content built from
// other sources may carry byte strings or integers.
enum class KeyKind : std::uint8_t { Text, Bytes, U8, U32, U64, I64, Bool };

struct Member {
  std::string key;
  Value value;
  std::uint32_t key_end = 0;  // one past the key's closing quote
  KeyKind key_kind = KeyKind::Text;
  std::uint64_t key_number = 0;  // integer keys (I64 as two's complement), Bool as 0/1

  bool key_is_text() const { return key_kind == KeyKind::Text || key_kind == KeyKind::Bytes; }
  bool key_is_position() const { return key_kind == KeyKind::U8 || key_kind == KeyKind::U64; }
  // The key as a value, for error texts.
  Value key_value() const;
};

// A JSON value tree in the form the engine's value writer and the parsed-value
// readers see: object members sorted by key bytes, a repeated key keeping its
// last value.
void to_value_tree(Value& v);

}  // namespace zoral::serde
