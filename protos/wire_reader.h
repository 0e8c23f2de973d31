// wire_reader.h — the wire-format steps every decoder shares: varints, keys, skipping a
// field under the recursion budget. Reads forward through one contiguous input.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "protos/wire_error.h"

namespace zoral::protos {

// The budget a whole-message decode gives to each top-level field.
inline constexpr uint32_t kRecursionBudget = 100;

// A read position in one contiguous run of bytes.
class WireInput {
 public:
  explicit WireInput(std::string_view bytes)
      : p_(reinterpret_cast<const uint8_t*>(bytes.data())), end_(p_ + bytes.size()) {}

  size_t remaining() const { return static_cast<size_t>(end_ - p_); }
  bool empty() const { return p_ == end_; }
  const uint8_t* data() const { return p_; }
  void advance(size_t n) { p_ += n; }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

struct FieldKey {
  uint32_t number = 0;
  WireType wire_type = WireType::Varint;
};

// Decodes a varint from a run that is longer than 10 bytes or ends with a byte below
// 0x80, so it cannot run off the end. Returns the count used (1-10) or 0 when invalid.
size_t decode_varint_slice(const uint8_t* p, size_t length, uint64_t& value);
// Reads at most min(10, remaining) bytes one at a time.
WireStatus read_varint_bytewise(WireInput& in, uint64_t& value);

inline WireStatus read_varint_value(WireInput& in, uint64_t& value) {
  const size_t left = in.remaining();
  if (left == 0) return WireStatus("invalid varint");
  const uint8_t* p = in.data();
  if (p[0] < 0x80) {
    value = p[0];
    in.advance(1);
    return {};
  }
  if (left > 10 || p[left - 1] < 0x80) {
    const size_t used = decode_varint_slice(p, left, value);
    if (used == 0) return WireStatus("invalid varint");
    in.advance(used);
    return {};
  }
  return read_varint_bytewise(in, value);
}

// Reads and checks one key: the three key errors add no path pair.
inline WireStatus read_field_key(WireInput& in, FieldKey& key) {
  uint64_t raw = 0;
  if (auto s = read_varint_value(in, raw); !s) return s;
  if (raw > 0xFFFFFFFFull) return WireStatus("invalid key value: " + std::to_string(raw));
  const uint32_t type = static_cast<uint32_t>(raw & 7);
  if (type > 5) return WireStatus("invalid wire type value: " + std::to_string(type));
  if (raw < 8) return WireStatus("invalid tag value: 0");
  key.number = static_cast<uint32_t>(raw >> 3);
  key.wire_type = static_cast<WireType>(type);
  return {};
}

// Passes over one field that the message does not declare; its bytes are dropped.
WireStatus skip_unrecognised_field(WireType type, uint32_t number, WireInput& in, uint32_t budget);

// "invalid wire type: X (expected Y)"
WireStatus wrong_wire_type(WireType received, WireType expected);

// Byte count of a standard varint: (9 * h + 73) / 64, h the highest set bit of (v | 1).
constexpr uint64_t varint_size(uint64_t value) {
  const uint64_t h = 63 - static_cast<uint64_t>(std::countl_zero(value | 1));
  return (9 * h + 73) / 64;
}
constexpr uint64_t key_size(uint32_t number) { return varint_size(static_cast<uint64_t>(number) << 3); }

inline uint8_t* write_varint(uint64_t value, uint8_t* out) {
  while (value >= 0x80) {
    *out++ = static_cast<uint8_t>(value | 0x80);
    value >>= 7;
  }
  *out++ = static_cast<uint8_t>(value);
  return out;
}
inline uint8_t* write_key(uint32_t number, WireType type, uint8_t* out) {
  return write_varint((static_cast<uint64_t>(number) << 3) | static_cast<uint64_t>(type), out);
}

// Whether the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_utf8(const uint8_t* p, size_t n);

}  // namespace zoral::protos
