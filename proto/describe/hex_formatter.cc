#include "proto/describe/hex_formatter.h"

#include <fmt/format.h>

namespace eventmodel::formatters::hex_detail {
namespace {

Error Syntax(std::string_view digits) {
  return Error(fmt::format("parsing \"{}\": invalid syntax", digits));
}

}  // namespace

Error OutOfRange(std::string_view digits) {
  return Error(fmt::format("parsing \"{}\": value out of range", digits));
}

Result<Number> Read(std::string_view text) {
  // Only the lower-case prefix, and only once; a sign comes after it.
  if (text.substr(0, 2) == "0x") text.remove_prefix(2);
  const std::string_view digits = text;
  Number n;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    n.negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return Syntax(digits);
  bool overflow = false;
  for (const char c : text) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return Syntax(digits);
    if (n.magnitude >> 60) overflow = true;
    n.magnitude = n.magnitude << 4 | static_cast<uint64_t>(d);
  }
  if (overflow) return OutOfRange(digits);
  return n;
}

Result<std::string> Write(const Value& value) {
  return std::visit(
      [](const auto& v) -> Result<std::string> {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_integral_v<V> && !std::is_same_v<V, bool>) {
          if constexpr (std::is_signed_v<V>) {
            if (v < 0) {
              return fmt::format("0x-{:x}", 0 - static_cast<uint64_t>(static_cast<int64_t>(v)));
            }
          }
          return fmt::format("0x{:x}", static_cast<uint64_t>(v));
        } else {
          return Error("bad integral type");
        }
      },
      value);
}

}  // namespace eventmodel::formatters::hex_detail
