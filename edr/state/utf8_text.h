// utf8_text.h — making host text safe for protobuf text fields, which refuse
// anything that is not UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace travik::state {

// Every invalid or incomplete UTF-8 sequence becomes U+FFFD; valid text is
// returned unchanged. Use before filling any text field from host data.
std::string ValidUtf8(std::string_view text);

// The process adapters' cleaning: each byte of an undecodable sequence (and of
// an encoded U+FFFD) is written as the six characters \u00XX.
std::string ToUTF8String(std::string_view text);

}  // namespace travik::state
