#include "core/powershell/patterns.h"

#include <cstdlib>

#include "core/regex/unicode_classes.h"

namespace zoral::powershell {
namespace {

// The texts are fixed: one that failed to compile is a build fault, and stops the process.
const re2::RE2& fixed(std::string_view prefix, std::initializer_list<std::string_view> alternatives) {
  std::unique_ptr<re2::RE2> re = regex::compile(pattern_text(prefix, alternatives));
  if (!re->ok()) std::abort();
  return *re.release();
}

}  // namespace

std::string compressed_base64_payload_alternative() {
  // Three pieces with a double quote between each two: the quote may open and close the payload.
  constexpr std::string_view kPieces[] = {
      R"(((?:(?:(?:System\.IO\.StreamReader\(.+?)*System\.IO\.Compression\.GzipStream\(.+?)*\s(?:\S+frombase(?:64|'\+0x40\+')'?string'?(?:\.invoke)?(?:\s*\()+)\s*[')",
      R"(])(\S+?)[')", R"(]\s*\)))"};
  return std::string(kPieces[0]) + '"' + std::string(kPieces[1]) + '"' + std::string(kPieces[2]);
}

std::string pattern_text(std::string_view prefix, std::initializer_list<std::string_view> alternatives) {
  std::string out(prefix);
  bool first = true;
  for (std::string_view a : alternatives) {
    if (!first) out += '|';
    first = false;
    out += a;
  }
  return out;
}

const re2::RE2& SCRIPT_BLOCK_COMMENT() {
  static const re2::RE2& re = fixed("(?is)", {"<#.*?(#>|$)"});
  return re;
}

const re2::RE2& SCRIPT_BLOCK_COMMENT_END() {
  static const re2::RE2& re = fixed("(?is)", {".*?#>"});
  return re;
}

const re2::RE2& SCRIPT_LINE_COMMENT() {
  static const re2::RE2& re = fixed("(?i)", {R"((?:^|[^\\])(?P<comment>#.*?)(?:;|\r\n|\n|$))"});
  return re;
}

const re2::RE2& ENCODED_COMMAND_SWITCH() {
  static const re2::RE2& re = fixed("(?i)", {R"(\s+[\-/]e(?:\s|n\s|c\s|nc\s|nc[acdemno]{1,11}\s))"});
  return re;
}

const re2::RE2& QUOTED_CONCATENATION() {
  static const re2::RE2& re = fixed("(?i)", {R"(('\s.*\+\s.*'))"});
  return re;
}

const re2::RE2& CHAR_CODE_CAST() {
  static const re2::RE2& re = fixed("(?i)", {R"((\[char\]([0-9]{2,3})))"});
  return re;
}

const re2::RE2& VARIABLE_ASSIGNMENT() {
  static const re2::RE2& re = fixed("(?i)", {R"(\$\{?([a-z0-9]+)\}?\s*=\s*(.+?)\s*;)"});
  return re;
}

const re2::RE2& COMPRESSED_BASE64_PAYLOAD() {
  static const re2::RE2& re = fixed("(?i)", {compressed_base64_payload_alternative()});
  return re;
}

std::unique_ptr<re2::RE2> variable_reference(std::string_view name) {
  std::unique_ptr<re2::RE2> re = regex::compile(R"(\$\{?)" + re2::RE2::QuoteMeta(name) + R"(\}?\b)");
  if (!re->ok()) std::abort();  // the only variable part is escaped
  return re;
}

}  // namespace zoral::powershell
