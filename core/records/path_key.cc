#include "core/records/path_key.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace zoral::types {
namespace {

// Unicode lower-case mapping, locale-independent; ASCII takes a short path.
std::string lower(std::string_view text) {
  bool ascii = true;
  for (unsigned char c : text) ascii = ascii && c < 0x80;
  if (ascii) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace

std::string path_as_key(std::string_view path) {
  std::size_t b = 0, e = path.size();
  while (b < e && path[b] == '"') ++b;
  while (e > b && path[e - 1] == '"') --e;
  return lower(path.substr(b, e - b));
}

PathKey PathKey::from_path(std::string_view path, std::string_view sha1) {
  return PathKey{std::string(path), path_as_key(path), std::string(sha1)};
}

std::string PathKey::to_text() const { return sha1 + "|" + original; }

serde::Result<PathKey> PathKey::from_text(std::string_view text) {
  std::size_t bar = text.find('|');
  if (bar == std::string_view::npos) return serde::Error("Invalid pathkey value: " + std::string(text));
  std::string_view sha1 = text.substr(0, bar), path = text.substr(bar + 1);
  if (sha1.size() != 40) return serde::Error("Invalid hash size: " + std::string(text));
  if (path.empty()) return serde::Error("Empty filename: " + std::string(text));
  return from_path(path, sha1);
}

serde::Result<RegKey> RegKey::from_text(std::string_view text) {
  std::size_t bar = text.find('|');
  if (bar == std::string_view::npos) return serde::Error("Invalid RegKey value: " + std::string(text));
  return RegKey{lower(text.substr(0, bar)), lower(text.substr(bar + 1))};
}

}  // namespace zoral::types
