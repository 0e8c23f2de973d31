#include "core/records/unicode_lower.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

namespace zoral::types {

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
    UChar in[2];
    std::int32_t in_len = 0;
    U16_APPEND_UNSAFE(in, in_len, c);
    UChar lowered[8];
    UErrorCode err = U_ZERO_ERROR;
    std::int32_t len = u_strToLower(lowered, 8, in, in_len, "", &err);
    if (U_FAILURE(err)) {
      out.append(utf8.substr(start, i - start));
      continue;
    }
    for (std::int32_t k = 0; k < len;) {
      UChar32 d;
      U16_NEXT(lowered, k, len, d);
      char buf[4];
      std::int32_t w = 0;
      UBool bad = false;
      U8_APPEND(reinterpret_cast<std::uint8_t*>(buf), w, 4, d, bad);
      (void)bad;  // a code point from the case mapping always fits four bytes
      out.append(buf, w);
    }
  }
  return out;
}

}  // namespace zoral::types
