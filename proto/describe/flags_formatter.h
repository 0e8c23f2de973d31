// flags_formatter.h — a bit set as the names of its flags joined by "|", and
// back, over a table of flag names. Linux and macOS bind their own tables.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "proto/describe/formatter.h"

namespace eventmodel::formatters {

struct FlagName {
  int32_t value;
  std::string_view name;
};
using FlagTable = std::span<const FlagName>;

// The names of the table's flags that `value` holds, joined by "|", in table
// order. A flag is named only when all of its bits are set, so a multi-bit
// entry (a mask, or O_SYNC over O_DSYNC) is not named for one of its bits;
// zero-valued entries are never named, and bits no entry covers are dropped.
template <class T>
std::string FlagsText(T value, FlagTable table) {
  std::string text;
  for (const FlagName& f : table) {
    const T bits = static_cast<T>(f.value);  // widened with its sign
    if (bits == 0 || (value & bits) != bits) continue;
    if (!text.empty()) text += '|';
    text += f.name;
  }
  return text;
}

// The OR of the values of the "|"-separated pieces that are names of the table
// (exact, case-sensitive, untrimmed); other pieces are passed over.
template <class T>
T FlagsValue(std::string_view text, FlagTable table) {
  T result = 0;
  for (;;) {
    const size_t bar = text.find('|');
    const std::string_view piece = text.substr(0, bar);
    for (const FlagName& f : table) {
      if (f.name == piece) result |= static_cast<T>(f.value);
    }
    if (bar == std::string_view::npos) break;
    text.remove_prefix(bar + 1);
  }
  return result;
}

// `T` is int32_t or int64_t; Format accepts only a value of exactly that type.
template <class T>
class FlagsFormatter {
  static_assert(std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t>);

 public:
  static Result<std::string> Format(const Value& value, FlagTable table) {
    const T* v = std::get_if<T>(&value);
    if (v == nullptr) {
      if constexpr (std::is_same_v<T, int32_t>) {
        return Error("bad perms type, expected int32, got: " + TypeName(value));
      } else {
        return Error("bad flags type, expected int64, got: " + TypeName(value));
      }
    }
    return FlagsText<T>(*v, table);
  }
  static Result<Value> Parse(std::string_view text, FlagTable table) {
    return Value{FlagsValue<T>(text, table)};
  }
};

}  // namespace eventmodel::formatters
