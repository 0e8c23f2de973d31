// option.h — the options of a rule ("msg:...;", "flow:...;", "nocase;") and the bits of a flow
// option.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/suricata/error.h"

namespace zoral::suricata {

// One option of a rule. Eight keywords select a kind of their own (compared exactly); every
// other keyword is of kind Other and carries the keyword as written.
struct SuricataFlag {
  enum class Kind : uint8_t { Msg, Severity, Metadata, Dnsquery, Content, Flow, Nocase, Pcre, Other };

  Kind kind = Kind::Other;
  std::string keyword;  // Other only
  std::string value;    // Msg, Metadata, Content, Flow, Pcre, Other
  int32_t number = 0;   // Severity

  // The kind a keyword names, with an empty payload; a name-lookup error for any other text.
  static SuricataResult<SuricataFlag> from_str(std::string_view keyword);
  std::string_view kind_name() const;
  // The kind name, or the keyword of an Other option.
  std::string_view flag_name() const;
  bool operator==(const SuricataFlag&) const = default;
};

// The bits of a flow option ("established,to_server").
struct SuricataFlow {
  uint16_t bits = 0;

  static SuricataResult<SuricataFlow> from_str(std::string_view value);
  bool operator==(const SuricataFlow&) const = default;
};

}  // namespace zoral::suricata
