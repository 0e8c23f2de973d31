#include "protos/wire_reader.h"

#include <cstdlib>

namespace zoral::protos {

size_t decode_varint_slice(const uint8_t* p, size_t length, uint64_t& value) {
  // Callers guarantee the varint cannot run past the end; anything else is a bug here.
  if (!(length > 10 || (length > 0 && p[length - 1] < 0x80))) std::abort();
  uint32_t part0 = 0;
  for (size_t i = 0; i < 4; ++i) {
    part0 |= static_cast<uint32_t>(p[i] & 0x7F) << (7 * i);
    if (p[i] < 0x80) {
      value = part0;
      return i + 1;
    }
  }
  uint32_t part1 = 0;
  for (size_t i = 4; i < 8; ++i) {
    part1 |= static_cast<uint32_t>(p[i] & 0x7F) << (7 * (i - 4));
    if (p[i] < 0x80) {
      value = static_cast<uint64_t>(part0) + (static_cast<uint64_t>(part1) << 28);
      return i + 1;
    }
  }
  uint64_t v = static_cast<uint64_t>(part0) + (static_cast<uint64_t>(part1) << 28);
  v |= static_cast<uint64_t>(p[8] & 0x7F) << 56;
  if (p[8] < 0x80) {
    value = v;
    return 9;
  }
  if (p[9] > 1) return 0;
  value = v | (static_cast<uint64_t>(p[9]) << 63);
  return 10;
}

WireStatus read_varint_bytewise(WireInput& in, uint64_t& value) {
  const size_t limit = in.remaining() < 10 ? in.remaining() : 10;
  uint64_t v = 0;
  for (size_t i = 0; i < limit; ++i) {
    const uint8_t b = in.data()[0];
    in.advance(1);
    if (i == 9) {
      if (b > 1) return WireStatus("invalid varint");
      value = v | (static_cast<uint64_t>(b) << 63);
      return {};
    }
    v |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
    if (b < 0x80) {
      value = v;
      return {};
    }
  }
  return WireStatus("invalid varint");
}

WireStatus wrong_wire_type(WireType received, WireType expected) {
  std::string text = "invalid wire type: ";
  text.append(wire_type_name(received)).append(" (expected ").append(wire_type_name(expected)).append(")");
  return WireStatus(std::move(text));
}

static WireStatus skip_bytes(WireInput& in, uint64_t n) {
  if (n > in.remaining()) return WireStatus("buffer underflow");
  in.advance(static_cast<size_t>(n));
  return {};
}

WireStatus skip_unrecognised_field(WireType type, uint32_t number, WireInput& in, uint32_t budget) {
  if (budget == 0) return WireStatus("recursion limit reached");
  switch (type) {
    case WireType::Varint: {
      uint64_t ignored = 0;
      return read_varint_value(in, ignored);
    }
    case WireType::SixtyFourBit: return skip_bytes(in, 8);
    case WireType::ThirtyTwoBit: return skip_bytes(in, 4);
    case WireType::LengthDelimited: {
      uint64_t length = 0;
      if (auto s = read_varint_value(in, length); !s) return s;
      return skip_bytes(in, length);
    }
    case WireType::StartGroup:
      for (;;) {
        FieldKey inner;
        if (auto s = read_field_key(in, inner); !s) return s;
        if (inner.wire_type == WireType::EndGroup) {
          if (inner.number == number) return {};
          return WireStatus("unexpected end group tag");
        }
        if (auto s = skip_unrecognised_field(inner.wire_type, inner.number, in, budget - 1); !s) return s;
      }
    case WireType::EndGroup: return WireStatus("unexpected end group tag");
  }
  return WireStatus("unexpected end group tag");
}

bool is_utf8(const uint8_t* p, size_t n) {
  size_t i = 0;
  while (i < n) {
    // Eight ASCII bytes at a time: the common case for paths and command lines.
    if (i + 8 <= n) {
      uint64_t chunk;
      std::memcpy(&chunk, p + i, 8);
      if ((chunk & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    const uint8_t b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint8_t lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
    } else {
      return false;
    }
    if (i + len > n) return false;
    if (p[i + 1] < lo || p[i + 1] > hi) return false;
    for (size_t k = 2; k < len; ++k) {
      if (p[i + k] < 0x80 || p[i + k] > 0xBF) return false;
    }
    i += len;
  }
  return true;
}

}  // namespace zoral::protos
