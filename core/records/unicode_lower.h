// unicode_lower.h — Unicode lower-case mapping, one character at a time (no
// context rules: a final capital sigma maps to the plain small sigma).
#pragma once

#include <string>
#include <string_view>

namespace zoral::types {

std::string lower_each_char(std::string_view utf8);

}  // namespace zoral::types
