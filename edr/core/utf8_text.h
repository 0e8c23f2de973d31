// utf8_text.h — making host text safe for protobuf text fields, which refuse
// anything that is not UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace travik {

// Decodes one character at `pos`; returns its length in bytes, or 0 for an
// invalid or incomplete sequence (overlong forms, surrogates and values above
// U+10FFFF included).
size_t DecodeUtf8Char(std::string_view text, size_t pos, char32_t* out);

bool IsValidUtf8(std::string_view text);

// Every invalid or incomplete UTF-8 sequence becomes U+FFFD; valid text is
// returned unchanged. Use before filling any text field from host data.
std::string ValidUtf8(std::string_view text);

}  // namespace travik
