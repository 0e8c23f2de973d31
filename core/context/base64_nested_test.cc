#include "core/context/base64_nested.h"

#include <gtest/gtest.h>

namespace zoral::context {
namespace {

std::string b64(std::string_view in) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t k = 0;
  for (; k + 2 < in.size(); k += 3) {
    unsigned n = (unsigned char)in[k] << 16 | (unsigned char)in[k + 1] << 8 | (unsigned char)in[k + 2];
    out += a[n >> 18]; out += a[(n >> 12) & 63]; out += a[(n >> 6) & 63]; out += a[n & 63];
  }
  if (in.size() - k == 1) {
    unsigned n = (unsigned char)in[k] << 16;
    out += a[n >> 18]; out += a[(n >> 12) & 63]; out += "==";
  } else if (in.size() - k == 2) {
    unsigned n = (unsigned char)in[k] << 16 | (unsigned char)in[k + 1] << 8;
    out += a[n >> 18]; out += a[(n >> 12) & 63]; out += a[(n >> 6) & 63]; out += '=';
  }
  return out;
}

std::string utf16le(std::string_view ascii) {
  std::string out;
  for (char c : ascii) { out += c; out += '\0'; }
  return out;
}

const std::string kSpace16("\x20\x00", 2);

TEST(DecodeBase64Nested, PeelsLayers) {
  std::string command = utf16le("whoami /all");
  struct Case { std::string name, input, expected; std::uint8_t max_depth; };
  for (const Case& c : std::initializer_list<Case>{
           {"two layers of utf-16le", b64(b64(command)), command, 64},
           {"base64 text held as utf-16le", utf16le(b64(command)), command, 64},
           {"length not a multiple of 4", "abcde", "abcde", 64},
           {"max depth 0", b64(command), b64(command), 0},
           {"empty", "", "", 64},
           {"two words", b64(utf16le("ab")) + kSpace16 + b64("odd"), utf16le("ab") + kSpace16 + b64("odd"), 64},
           {"leading separator dropped", kSpace16 + "zz" + kSpace16 + "yy", "zz" + kSpace16 + "yy", 64},
       }) {
    EXPECT_EQ(decode_base64_nested(c.input, kSpace16, true, c.max_depth), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace zoral::context
