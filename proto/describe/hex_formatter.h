// hex_formatter.h — integers as "0x"-prefixed lower-case hexadecimal, the sign
// after the prefix for negative values (-16 is "0x-10"), and back.
#pragma once

#include <cstdint>
#include <type_traits>

#include "proto/describe/formatter.h"

namespace eventmodel::formatters {

namespace hex_detail {
// The number read from hexadecimal text: its magnitude and sign.
struct Number {
  uint64_t magnitude = 0;
  bool negative = false;
};
Result<Number> Read(std::string_view text);
Result<std::string> Write(const Value& value);
Error OutOfRange(std::string_view digits);
}  // namespace hex_detail

// `T` is the field's integer type (int32_t, int64_t or uint64_t). Format takes
// an integer of any width and signedness. Parse refuses a number that does not
// fit `T`: for 32-bit fields both the signed and the unsigned 32-bit readings are
// accepted (0xffffffff reads as -1), for unsigned fields only non-negative ones.
template <class T>
class HexFormatter final : public Formatter {
  static_assert(std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t> ||
                std::is_same_v<T, uint64_t>);

 public:
  Result<std::string> Format(const Value& value) const override { return hex_detail::Write(value); }

  Result<Value> Parse(std::string_view text) const override {
    auto number = hex_detail::Read(text);
    if (!number) return number.error();
    const uint64_t m = number->magnitude;
    const bool neg = number->negative && m != 0;
    const std::string_view digits = text.substr(text.substr(0, 2) == "0x" ? 2 : 0);
    if constexpr (std::is_same_v<T, uint64_t>) {
      if (neg) return hex_detail::OutOfRange(digits);
      return Value{m};
    } else if constexpr (std::is_same_v<T, int64_t>) {
      if (neg ? m > (uint64_t{1} << 63) : m > INT64_MAX) return hex_detail::OutOfRange(digits);
      return Value{neg ? static_cast<int64_t>(0 - m) : static_cast<int64_t>(m)};
    } else {
      if (neg ? m > (uint64_t{1} << 31) : m > UINT32_MAX) return hex_detail::OutOfRange(digits);
      const uint64_t bits = neg ? 0 - m : m;
      return Value{static_cast<int32_t>(static_cast<uint32_t>(bits))};
    }
  }
};

}  // namespace eventmodel::formatters
