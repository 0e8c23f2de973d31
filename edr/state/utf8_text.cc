#include "edr/state/utf8_text.h"

#include <fmt/format.h>

#include <cstdint>

#include "edr/core/utf8_text.h"

namespace travik::state {
namespace {
constexpr char32_t kReplacement = 0xFFFD;
}  // namespace

std::string ToUTF8String(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    char32_t cp;
    const size_t n = DecodeUtf8Char(text, pos, &cp);
    if (n == 0 || cp == kReplacement) {
      out += fmt::format("\\u{:04x}", static_cast<uint8_t>(text[pos]));
      ++pos;
      continue;
    }
    out.append(text.substr(pos, n));
    pos += n;
  }
  return out;
}

}  // namespace travik::state
