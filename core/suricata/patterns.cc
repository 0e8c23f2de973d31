#include "core/suricata/patterns.h"

#include <string>

namespace zoral::suricata::patterns {
namespace {

// RE2's own "\s" is ASCII only; the keys and values of rule options are separated by any
// character with the White_Space property.
constexpr std::string_view kWhiteSpace =
    R"([\t\n\x{0B}\f\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000}])";

const re2::RE2& compiled(const std::string& text) {
  auto* re = new re2::RE2(text);
  if (!re->ok()) std::abort();  // the texts are fixed: a failure is a build fault
  return *re;
}

std::string metadata_text() {
  std::string ws(kWhiteSpace);
  return ws + "*(.+?)" + ws + R"re(+(".*?"|.*?)(,|$))re" + ws + "*";
}

re2::StringPiece piece(std::string_view s) { return re2::StringPiece(s.data(), s.size()); }
std::string_view view(re2::StringPiece s) { return std::string_view(s.data(), s.size()); }

}  // namespace

const re2::RE2& unquote() {
  static const re2::RE2& re = compiled(R"re(^"(.*?)"$)re");
  return re;
}

const re2::RE2& metadata() {
  static const re2::RE2& re = compiled(metadata_text());
  return re;
}

const re2::RE2& pcre_syntax() {
  static const re2::RE2& re = compiled(R"re(^/(.*?)/(i|m|s|A|B|G)*$)re");
  return re;
}

std::optional<std::string_view> unquoted(std::string_view text) {
  re2::StringPiece inside;
  if (!re2::RE2::FullMatch(piece(text), unquote(), &inside)) return std::nullopt;
  return view(inside);
}

std::vector<std::pair<std::string_view, std::string_view>> metadata_pairs(std::string_view text) {
  std::vector<std::pair<std::string_view, std::string_view>> out;
  const re2::RE2& re = metadata();
  re2::StringPiece groups[3];
  size_t at = 0;
  while (at <= text.size() && re.Match(piece(text), at, text.size(), re2::RE2::UNANCHORED, groups, 3)) {
    out.emplace_back(view(groups[1]), view(groups[2]));
    size_t end = static_cast<size_t>(groups[0].data() - text.data()) + groups[0].size();
    at = end > at ? end : at + 1;  // the pattern never matches empty text; guard all the same
  }
  return out;
}

}  // namespace zoral::suricata::patterns
