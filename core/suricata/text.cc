#include "core/suricata/text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <limits>

namespace zoral::suricata {
namespace {

// Reads the character at `pos`; an invalid sequence reads as one byte and no character.
UChar32 next_char(std::string_view s, size_t pos, size_t* len) {
  int32_t i = 0;
  UChar32 c = 0;
  auto* bytes = reinterpret_cast<const uint8_t*>(s.data() + pos);
  U8_NEXT(bytes, i, static_cast<int32_t>(std::min<size_t>(s.size() - pos, 4)), c);
  *len = i > 0 ? static_cast<size_t>(i) : 1;
  return c;
}

// White space ending just before `end`, or 0.
size_t white_space_before(std::string_view s, size_t end) {
  for (size_t len = 1; len <= 4 && len <= end; ++len) {
    size_t n = white_space_at(s, end - len);
    if (n == len) return len;
  }
  return 0;
}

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
      if (value < (std::numeric_limits<T>::min() + digit) / 10)
        return failure("number too small to fit in target type");
      value = static_cast<T>(value * 10 - digit);
    } else {
      if (value > (std::numeric_limits<T>::max() - digit) / 10)
        return failure("number too large to fit in target type");
      value = static_cast<T>(value * 10 + digit);
    }
  }
  return value;
}

}  // namespace

size_t char_length_at(std::string_view s, size_t pos) {
  size_t len = 1;
  next_char(s, pos, &len);
  return len;
}

size_t white_space_at(std::string_view s, size_t pos) {
  if (pos >= s.size()) return 0;
  size_t len = 1;
  UChar32 c = next_char(s, pos, &len);
  return c >= 0 && u_isUWhiteSpace(c) ? len : 0;
}

std::string_view trim_white_space(std::string_view s) {
  size_t begin = 0;
  while (size_t n = white_space_at(s, begin)) begin += n;
  size_t end = s.size();
  while (end > begin) {
    size_t n = white_space_before(s, end);
    if (n == 0) break;
    end -= n;
  }
  return s.substr(begin, end - begin);
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    int32_t next = static_cast<int32_t>(i);
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(bytes.data()), next, static_cast<int32_t>(bytes.size()), c);
    if (c < 0)
      out += "\xEF\xBF\xBD";
    else
      out.append(bytes.substr(i, static_cast<size_t>(next) - i));
    i = static_cast<size_t>(next);
  }
  return out;
}

std::string to_upper(std::string_view s) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
      .toUpper(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

std::string to_lower(std::string_view s) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

SuricataResult<int32_t> parse_i32(std::string_view s) { return parse_integer<int32_t>(s); }
SuricataResult<uint16_t> parse_u16(std::string_view s) { return parse_integer<uint16_t>(s); }

}  // namespace zoral::suricata
