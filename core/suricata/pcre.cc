#define PCRE2_CODE_UNIT_WIDTH 8
#include "core/suricata/pcre.h"

#include <fmt/format.h>
#include <pcre2.h>

#include <string>

#include "core/suricata/log.h"
#include "core/suricata/patterns.h"
#include "core/suricata/text.h"

namespace zoral::suricata {

SuricataResult<std::optional<SuricataPcre>> SuricataPcre::from_str(std::string_view value) {
  value = trim_white_space(value);
  SuricataPcre out;
  if (value.starts_with('!')) {
    value.remove_prefix(1);
    out.negated = true;
    value = patterns::without_quotes(value);
  }
  re2::StringPiece group;
  if (!re2::RE2::FullMatch(re2::StringPiece(value.data(), value.size()), patterns::pcre_syntax(), &group)) {
    log_to(kTarget, log::Level::Debug, "Unsupported PCRE flags: " + std::string(value));
    return std::optional<SuricataPcre>();
  }
  std::string_view pattern(group.data(), group.size());
  std::string_view letters = value.substr(pattern.size() + 2);
  uint32_t options = 0;
  for (char letter : letters) {
    switch (letter) {
      case 'i': options |= PCRE2_CASELESS; break;
      case 's': options |= PCRE2_DOTALL; break;
      case 'm': options |= PCRE2_MULTILINE; break;
      case 'G': options |= PCRE2_UNGREEDY; break;
      // Anchored by the compiler, not by a "^" put in front: that would bind to the first
      // alternative only and, with "m", match at every line start.
      case 'A': options |= PCRE2_ANCHORED; break;
      default: break;  // "B" changes nothing
    }
  }
  int code = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* compiled =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &code, &offset, nullptr);
  if (compiled == nullptr) {
    PCRE2_UCHAR message[256] = {};
    pcre2_get_error_message(code, message, sizeof message);
    return SuricataError::facility(
        SuricataError::Kind::Pcre,
        fmt::format("PCRE2: error compiling pattern at offset {}: {}", offset, reinterpret_cast<const char*>(message)));
  }
  out.pattern = std::shared_ptr<const pcre2_code>(
      compiled, [](const pcre2_code* c) { pcre2_code_free(const_cast<pcre2_code*>(c)); });
  return std::optional<SuricataPcre>(std::move(out));
}

}  // namespace zoral::suricata
