// debug_text.h — the quoted debug rendering of texts used in error and log diagnostics.
#pragma once

#include <string>
#include <string_view>

namespace zoral {

// The text in double quotes with quotes, backslashes and control characters escaped
// (\n, \r, \t, \0, otherwise \u{hex}); other characters, non-ASCII included, unchanged.
std::string debug_quote(std::string_view text);

}  // namespace zoral
