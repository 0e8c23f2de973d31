#include "server/endpoints/text_command.h"

#include <charconv>

namespace zoral::server {
namespace {

bool starts_with_space_char(std::string_view s, size_t& len) {
  auto c = static_cast<unsigned char>(s[0]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return len = 1, true;
  if (s.size() >= 2 && c == 0xc2 && (static_cast<unsigned char>(s[1]) == 0x85 || static_cast<unsigned char>(s[1]) == 0xa0))
    return len = 2, true;
  if (s.size() >= 3) {
    auto b1 = static_cast<unsigned char>(s[1]), b2 = static_cast<unsigned char>(s[2]);
    if ((c == 0xe1 && b1 == 0x9a && b2 == 0x80) ||                                  // U+1680
        (c == 0xe2 && b1 == 0x80 && (b2 <= 0x8a || b2 == 0xa8 || b2 == 0xa9 || b2 == 0xaf)) ||  // U+2000-200A, 2028, 2029, 202F
        (c == 0xe2 && b1 == 0x81 && b2 == 0x9f) ||                                  // U+205F
        (c == 0xe3 && b1 == 0x80 && b2 == 0x80))                                    // U+3000
      return len = 3, true;
  }
  return false;
}

bool ends_with_space_char(std::string_view s, size_t& len) {
  for (size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    size_t l = 0;
    if (starts_with_space_char(s.substr(s.size() - n), l) && l == n) return len = n, true;
  }
  return false;
}

}  // namespace

std::string_view rtrim_white_space(std::string_view s) {
  size_t n = 0;
  while (!s.empty() && ends_with_space_char(s, n)) s.remove_suffix(n);
  return s;
}

std::vector<std::string_view> splitn(std::string_view s, size_t max, char sep) {
  std::vector<std::string_view> out;
  while (out.size() + 1 < max) {
    size_t at = s.find(sep);
    if (at == std::string_view::npos) break;
    out.push_back(s.substr(0, at));
    s.remove_prefix(at + 1);
  }
  out.push_back(s);
  return out;
}

std::string_view trim_white_space(std::string_view s) {
  size_t n = 0;
  while (!s.empty() && starts_with_space_char(s, n)) s.remove_prefix(n);
  return rtrim_white_space(s);
}

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1f) : len == 3 ? (c & 0x0f) : (c & 0x07);
    for (size_t k = 1; k < len; ++k) {
      auto b = static_cast<unsigned char>(s[i + k]);
      if ((b >> 6) != 0x2) return false;
      cp = (cp << 6) | (b & 0x3f);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff)) ||
        (cp >= 0xd800 && cp <= 0xdfff))
      return false;
    i += len;
  }
  return true;
}

CommandWords split_command(std::string_view t) {
  size_t sp = t.find(' ');
  return {t.substr(0, sp), sp == std::string_view::npos ? std::string_view() : t.substr(sp + 1)};
}

Result<uint64_t> parse_count(std::string_view t) {
  std::string_view digits = !t.empty() && t.front() == '+' ? t.substr(1) : t;
  if (digits.empty()) return Error::msg("invalid digit found in string");
  for (char c : digits) {
    if (c < '0' || c > '9') return Error::msg("invalid digit found in string");
  }
  uint64_t count = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  if (ec == std::errc::result_out_of_range) return Error::msg("number too large to fit in target type");
  return count;
}

}  // namespace zoral::server
