#include "core/environ/environ.h"

#include "core/logging/log.h"
#include "core/records/unicode_lower.h"

namespace zoral::utils::environ {
namespace {

constexpr std::string_view kTarget = "zoral::utils::environ";
// The agent cuts environment blocks at this size; a torn last entry is expected then.
constexpr std::size_t kCutShortSize = 4096;

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// UTF-8 as the Encoding Standard decodes it; false on any malformed sequence.
bool decode_utf8(std::string_view in, std::string& out) {
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  std::size_t n = in.size();
  for (std::size_t i = 0; i < n;) {
    unsigned char b = s[i];
    if (b < 0x80) { out += static_cast<char>(b); ++i; continue; }
    std::size_t need;
    char32_t c;
    unsigned char lower = 0x80, upper = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) { need = 1; c = b & 0x1F; }
    else if (b >= 0xE0 && b <= 0xEF) {
      need = 2; c = b & 0x0F;
      if (b == 0xE0) lower = 0xA0;
      if (b == 0xED) upper = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3; c = b & 0x07;
      if (b == 0xF0) lower = 0x90;
      if (b == 0xF4) upper = 0x8F;
    } else {
      return false;
    }
    for (std::size_t k = 1; k <= need; ++k) {
      if (i + k >= n) return false;
      unsigned char t = s[i + k];
      if (t < lower || t > upper) return false;
      lower = 0x80; upper = 0xBF;
      c = (c << 6) | (t & 0x3F);
    }
    out.append(in.substr(i, need + 1));
    i += need + 1;
  }
  return true;
}

bool decode_utf16(std::string_view in, bool big_endian, std::string& out) {
  if (in.size() % 2) return false;
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  auto unit = [&](std::size_t i) -> char32_t {
    return big_endian ? (char32_t(s[i]) << 8 | s[i + 1]) : (char32_t(s[i + 1]) << 8 | s[i]);
  };
  for (std::size_t i = 0; i < in.size(); i += 2) {
    char32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 2 >= in.size()) return false;
      char32_t lo = unit(i + 2);
      if (lo < 0xDC00 || lo > 0xDFFF) return false;
      append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
      i += 2;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return false;
    } else {
      append_utf8(out, u);
    }
  }
  return true;
}

std::string byte_list(std::string_view bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  out += ']';
  return out;
}

}  // namespace

std::optional<std::vector<std::pair<std::string, std::string>>> convert_bytes_to_environment_map(
    std::string_view bytes, bool use_utf8) {
  const bool cut_short = bytes.size() == kCutShortSize;
  std::string text;
  bool ok;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") ok = decode_utf8(bytes.substr(3), text);
  else if (bytes.substr(0, 2) == "\xFF\xFE") ok = decode_utf16(bytes.substr(2), false, text);
  else if (bytes.substr(0, 2) == "\xFE\xFF") ok = decode_utf16(bytes.substr(2), true, text);
  else ok = use_utf8 ? decode_utf8(bytes, text) : decode_utf16(bytes, false, text);
  if (!ok) {
    log::event(log::Level::Error,
               fmt::format("Failed to decode environment from bytes: {}, use utf8: {}", byte_list(bytes), use_utf8), {},
               std::source_location::current(), kTarget);
    return std::nullopt;
  }
  std::vector<std::pair<std::string, std::string>> out;
  std::string_view rest = text;
  while (!rest.empty()) {
    std::size_t end = rest.find('\0');
    std::string_view piece = rest.substr(0, end);
    if (piece.empty()) break;  // a trailing NUL, or two in a row, ends the block
    std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) {
      log::Level level = cut_short ? log::Level::Debug : log::Level::Error;
      if (log::enabled(level))
        log::event(level, fmt::format("Failed to parse environment variable: '{}', from {}", piece, text), {},
                   std::source_location::current(), kTarget);
    } else {
      out.emplace_back(types::lower_each_char(piece.substr(0, eq)), std::string(piece.substr(eq + 1)));
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return out;
}

ProcessEnvironment ProcessEnvironment::from_pairs(std::vector<std::pair<std::string, std::string>> pairs) {
  ProcessEnvironment env;
  for (auto& [name, value] : pairs) env.map.insert_or_assign(std::move(name), std::move(value));
  return env;
}

const std::string* ProcessEnvironment::get(std::string_view name) const {
  auto it = map.find(std::string(name));
  return it == map.end() ? nullptr : &it->second;
}

}  // namespace zoral::utils::environ
