// unicode.h — the few character questions the filter languages ask.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace filter {

// Reads the character at `*pos` and advances; an invalid byte reads as U+FFFD.
char32_t NextRune(std::string_view s, size_t* pos);
void AppendRune(std::string* out, char32_t c);
bool IsDecimalDigit(char32_t c);  // general category Nd
bool IsWhiteSpace(char32_t c);    // the White_Space property
// Lower-cases each character by the simple case mapping.
std::string ToLower(std::string_view s);

}  // namespace filter
