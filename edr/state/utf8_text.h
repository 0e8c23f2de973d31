// utf8_text.h — the process adapters' form of host text that is not UTF-8.
// (Replacing bad sequences with U+FFFD is `ValidUtf8` in edr/core/utf8_text.h.)
#pragma once

#include <string>
#include <string_view>

namespace travik::state {

// Each byte of an undecodable sequence (and of an encoded U+FFFD) is written
// as the six characters \u00XX.
std::string ToUTF8String(std::string_view text);

}  // namespace travik::state
