#include "core/context/base64_nested.h"

#include <vector>

namespace zoral::context {

namespace {

int sextet(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Strict standard Base64: length a multiple of 4, padding only at the end, no leftover bits.
std::optional<std::string> decode_strict(std::string_view in) {
  if (in.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(in.size() / 4 * 3);
  for (std::size_t k = 0; k < in.size(); k += 4) {
    bool last = k + 4 == in.size();
    int v[4];
    int pad = 0;
    for (int j = 0; j < 4; ++j) {
      unsigned char c = static_cast<unsigned char>(in[k + j]);
      if (c == '=' && last && j >= 2) { v[j] = 0; ++pad; continue; }
      if (pad) return std::nullopt;  // data after padding
      v[j] = sextet(c);
      if (v[j] < 0) return std::nullopt;
    }
    std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    if (pad == 2 && (v[1] & 0x0F)) return std::nullopt;
    if (pad == 1 && (v[2] & 0x03)) return std::nullopt;
    out += static_cast<char>((n >> 16) & 0xFF);
    if (pad < 2) out += static_cast<char>((n >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(n & 0xFF);
  }
  return out;
}

std::optional<std::string> narrow(std::string_view s, bool little_endian) {
  if (s.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(s.size() / 2);
  for (std::size_t k = 0; k < s.size(); k += 2) {
    char zero = little_endian ? s[k + 1] : s[k];
    char keep = little_endian ? s[k] : s[k + 1];
    if (zero != 0) return std::nullopt;
    out += keep;
  }
  return out;
}

}  // namespace

std::string decode_base64_nested(std::string_view input, std::string_view separator, bool little_endian,
                                 std::uint8_t max_depth, std::optional<std::uint8_t> depth) {
  std::uint8_t d = depth.value_or(1);
  if (input.empty()) return {};
  if (d > max_depth) return std::string(input);
  auto next = static_cast<std::uint8_t>(d + 1);
  if (auto decoded = decode_strict(input)) return decode_base64_nested(*decoded, separator, little_endian, max_depth, next);
  auto narrow_in = narrow(input, little_endian);
  auto narrow_sep = narrow(separator, little_endian);
  if (narrow_in && narrow_sep && !narrow_sep->empty()) {
    if (auto decoded = decode_strict(*narrow_in))
      return decode_base64_nested(*decoded, *narrow_sep, little_endian, max_depth, next);
  }
  // Words: the separator is matched on chunk boundaries of its own length.
  const std::size_t L = separator.size();
  std::vector<std::size_t> marks;
  for (std::size_t i = 0; i * L < input.size(); ++i)
    if (input.substr(i * L, L) == separator) marks.push_back(i);
  if (marks.empty() || marks.front() != 0) marks.insert(marks.begin(), 0);
  auto word = [&](std::size_t a, std::size_t end) {
    std::size_t begin = a * L;
    if (input.substr(begin, L) == separator) begin += L;
    return input.substr(std::min(begin, end), end - std::min(begin, end));
  };
  std::vector<std::string_view> words;
  for (std::size_t k = 0; k + 1 < marks.size(); ++k) words.push_back(word(marks[k], marks[k + 1] * L));
  words.push_back(word(marks.back(), input.size()));
  if (words.size() == 1) return std::string(input);
  std::string out;
  for (std::size_t k = 0; k < words.size(); ++k) {
    if (k) out.append(separator);
    std::string decoded = decode_base64_nested(words[k], separator, little_endian, max_depth, next);
    out += decoded.size() % 2 == 0 ? decoded : std::string(words[k]);
  }
  return out;
}

}  // namespace zoral::context
