#include "core/records/unicode_lower.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace zoral::types {

int lower_code_point(char32_t c, char32_t out[2]) {
  if (c < 0x80) {
    out[0] = (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
    return 1;
  }
  // The only unconditional lower-case mapping of more than one code point; every other
  // code point lower-cases to its simple mapping.
  if (c == 0x130) {
    out[0] = 'i';
    out[1] = 0x307;
    return 2;
  }
  out[0] = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
  return 1;
}

std::string lower_each_char(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::int32_t i = 0;
  const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const auto n = static_cast<std::int32_t>(utf8.size());
  while (i < n) {
    std::int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c < 0) {  // not UTF-8 here: keep the bytes as they are
      out.append(utf8.substr(start, i - start));
      continue;
    }
    char32_t lowered[2];
    int len = lower_code_point(static_cast<char32_t>(c), lowered);
    for (int k = 0; k < len; ++k) {
      char buf[4];
      std::int32_t w = 0;
      UBool bad = false;
      U8_APPEND(reinterpret_cast<std::uint8_t*>(buf), w, 4, static_cast<UChar32>(lowered[k]), bad);
      (void)bad;  // a code point from the case mapping always fits four bytes
      out.append(buf, w);
    }
  }
  return out;
}

}  // namespace zoral::types
