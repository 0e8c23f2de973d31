#include "edr/core/base64.h"

#include <fmt/format.h>

namespace travik {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

Result<std::string> DecodeBase64(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  int quad[4];
  int n = 0;
  int pads = 0;
  size_t pad_at = 0;
  auto illegal = [](size_t at) { return Error(fmt::format("illegal base64 data at input byte {}", at)); };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n' || c == '\r') continue;
    if (c == '=') {
      // Padding only completes a group of two or three characters.
      if (n < 2) return illegal(i);
      if (pads == 0) pad_at = i;
      ++pads;
      if (n + pads > 4) return illegal(i);
      if (n + pads == 4) {
        out.push_back(static_cast<char>((quad[0] << 2) | (quad[1] >> 4)));
        if (n == 3) out.push_back(static_cast<char>(((quad[1] & 0xf) << 4) | (quad[2] >> 2)));
        n = 4;  // the group is closed: nothing may follow
      }
      continue;
    }
    if (pads > 0 || n == 4) return illegal(i);
    int v = Value(c);
    if (v < 0) return illegal(i);
    quad[n++] = v;
    if (n == 4) {
      out.push_back(static_cast<char>((quad[0] << 2) | (quad[1] >> 4)));
      out.push_back(static_cast<char>(((quad[1] & 0xf) << 4) | (quad[2] >> 2)));
      out.push_back(static_cast<char>(((quad[2] & 0x3) << 6) | quad[3]));
      n = 0;
    }
  }
  if (pads > 0 && n != 4) return illegal(pad_at);
  if (pads == 0 && n != 0) return illegal(text.size());
  return out;
}

std::string EncodeBase64(std::string_view data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    uint32_t v = (uint8_t(data[i]) << 16) | (uint8_t(data[i + 1]) << 8) | uint8_t(data[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i < data.size()) {
    uint32_t v = uint8_t(data[i]) << 16;
    if (i + 1 < data.size()) v |= uint8_t(data[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < data.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace travik
