// unicode_lower.h — Unicode lower-case mapping, one character at a time (no
// context rules: a final capital sigma maps to the plain small sigma).
#pragma once

#include <string>
#include <string_view>

namespace zoral::types {

// The full lower-case mapping of one code point: writes one or two code points
// (the capital dotted I becomes a small i and a combining dot) and returns how many.
int lower_code_point(char32_t c, char32_t out[2]);

std::string lower_each_char(std::string_view utf8);

}  // namespace zoral::types
