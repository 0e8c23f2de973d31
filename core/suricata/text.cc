#include "core/suricata/text.h"

#include <unicode/utf8.h>

#include <limits>

namespace zoral::suricata {
namespace {

template <class T>
SuricataResult<T> parse_integer(std::string_view s) {
  auto failure = [](const char* text) { return SuricataError::facility(SuricataError::Kind::ParseInt, text); };
  if (s.empty()) return failure("cannot parse integer from empty string");
  bool negative = false;
  if (s.front() == '+' || (std::numeric_limits<T>::is_signed && s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
    if (s.empty()) return failure("invalid digit found in string");
  }
  T value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return failure("invalid digit found in string");
    T digit = static_cast<T>(c - '0');
    if (negative) {
      if (value < (std::numeric_limits<T>::min() + digit) / 10) return failure("number too small to fit in target type");
      value = static_cast<T>(value * 10 - digit);
    } else {
      if (value > (std::numeric_limits<T>::max() - digit) / 10) return failure("number too large to fit in target type");
      value = static_cast<T>(value * 10 + digit);
    }
  }
  return value;
}

}  // namespace

size_t char_length_at(std::string_view s, size_t pos) {
  size_t next = pos;
  (void)sigma::next_code_point(s, next);
  return next - pos;
}

size_t white_space_at(std::string_view s, size_t pos) {
  if (pos >= s.size()) return 0;
  size_t next = pos;
  return sigma::is_white_space(sigma::next_code_point(s, next)) ? next - pos : 0;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    int32_t next = static_cast<int32_t>(i);
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(bytes.data()), next, static_cast<int32_t>(bytes.size()), c);
    if (c < 0) out += "\xEF\xBF\xBD";
    else out.append(bytes.substr(i, static_cast<size_t>(next) - i));
    i = static_cast<size_t>(next);
  }
  return out;
}

SuricataResult<int32_t> parse_i32(std::string_view s) { return parse_integer<int32_t>(s); }
SuricataResult<uint16_t> parse_u16(std::string_view s) { return parse_integer<uint16_t>(s); }

}  // namespace zoral::suricata
