// caseless.h — case-insensitive tests of a field text against a rule's value. ASCII
// texts compare byte by byte with A-Z folded; any other text compares code point by code
// point after the Unicode lower-case mapping (no context rules). Nothing here allocates.
#pragma once

#include <string_view>

namespace zoral::sigma::caseless {

// A text with its non-ASCII flag worked out once.
struct Prepared {
  std::string_view text;
  bool non_ascii = false;
};
bool has_non_ascii(std::string_view text);
inline Prepared prepare(std::string_view text) { return {text, has_non_ascii(text)}; }

bool eq_prepared(Prepared a, Prepared b);
bool eq(std::string_view field, std::string_view value);
// The piece of the field compared has the value's length in bytes, so texts whose lower
// forms differ in length never match as prefix, suffix or substring.
bool starts_with(std::string_view field, std::string_view value);
bool ends_with(std::string_view field, std::string_view value);
bool contains(std::string_view field, std::string_view value);

}  // namespace zoral::sigma::caseless
