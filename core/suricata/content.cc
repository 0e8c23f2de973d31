#include "core/suricata/content.h"

#include <fmt/format.h>

#include <vector>

#include "core/suricata/patterns.h"
#include "core/suricata/text.h"

namespace zoral::suricata {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A refused byte as the decoder names it: the byte taken as a character, quoted.
std::string quoted_byte(unsigned char byte) {
  switch (byte) {
    case '\0': return "'\\0'";
    case '\t': return "'\\t'";
    case '\n': return "'\\n'";
    case '\r': return "'\\r'";
    case '\'': return "'\\''";
    case '\\': return "'\\\\'";
    default: break;
  }
  if (byte < 0x20 || (byte >= 0x7F && byte < 0xA0) || byte == 0xAD) return fmt::format("'\\u{{{:x}}}'", byte);
  std::string out = "'";
  if (byte < 0x80) {
    out += static_cast<char>(byte);
  } else {
    out += static_cast<char>(0xC0 | (byte >> 6));
    out += static_cast<char>(0x80 | (byte & 0x3F));
  }
  return out + "'";
}

SuricataResult<std::string> decode_run(std::string_view run) {
  std::string digits;
  for (size_t i = 0; i < run.size();) {
    size_t n = white_space_at(run, i);
    if (n == 0) {
      digits += run[i];
      n = 1;
    }
    i += n;
  }
  auto failure = [](std::string text) {
    return SuricataError::facility(SuricataError::Kind::FromHex, std::move(text));
  };
  if (digits.size() % 2 != 0) return failure("Odd number of digits");
  std::string bytes;
  bytes.reserve(digits.size() / 2);
  for (size_t i = 0; i < digits.size(); i += 2) {
    for (size_t j = i; j < i + 2; ++j) {
      if (hex_value(digits[j]) < 0) {
        return failure("Invalid character " + quoted_byte(static_cast<unsigned char>(digits[j])) + " at position " +
                       std::to_string(j));
      }
    }
    bytes += static_cast<char>(hex_value(digits[i]) * 16 + hex_value(digits[i + 1]));
  }
  return lossy_utf8(bytes);
}

}  // namespace

SuricataResult<SuricataContent> SuricataContent::from_str(std::string_view value) {
  value = trim_white_space(value);
  SuricataContent out;
  if (value.starts_with('!')) {
    value.remove_prefix(1);
    out.polarity = Polarity::Negated;
    value = patterns::without_quotes(value);
  }
  // Segments alternate: literal text, then a hexadecimal run.
  std::vector<std::string> segments = split_text(value, '|');
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i % 2 == 0) {
      out.text += segments[i];
      continue;
    }
    auto decoded = decode_run(segments[i]);
    if (!decoded) return std::move(decoded).error();
    out.text += *decoded;
  }
  return out;
}

}  // namespace zoral::suricata
