#include "core/suricata/error.h"

#include <gtest/gtest.h>

namespace zoral::suricata {
namespace {

TEST(SuricataError, ShownTextsOfEveryKind) {
  using K = SuricataError::Kind;
  struct Case {
    SuricataError error;
    std::string_view shown;
  };
  for (const Case& c : std::initializer_list<Case>{
           {SuricataError::unsupported_format("alert x"),
            "A regular error occurred: suricata rule has unsupported format. Rule: alert x "},
           {SuricataError::unsupported_fields({"a", "b\"c"}, "r"),
            "A regular error occurred: suricata rule consists unsupported fields [\"a\", \"b\\\"c\"]. Rule: r "},
           {SuricataError::unsupported_protocol("tcp6"),
            "A regular error occurred: Unsupported protocol value. Protocol: tcp6"},
           {SuricataError::unsupported_content("c"), "A regular error occurred: Unsupported content value. Content: c"},
           {SuricataError::unsupported_pcre_value("/x/"),
            "A regular error occurred: Unsupported PCRE value. Regex: /x/"},
           {SuricataError::unsupported_pcre_flag("/x/q", "q"),
            "A regular error occurred: Unsupported PCRE flag: q. Regex: /x/q"},
           {SuricataError::invalid_ip_address("1.2.3.4/33", "invalid IP address syntax"),
            "A regular error occurred: suricata rule has invalid or unsupported IP address: 1.2.3.4/33. invalid IP "
            "address "
            "syntax "},
           {SuricataError::invalid_port("65536", "number too large to fit in target type"),
            "A regular error occurred: suricata rule has invalid or unsupported Port number: 65536. number too large "
            "to "
            "fit in target type "},
           {SuricataError::variant_not_found(), "Matching variant not found"},
           {SuricataError::facility(K::ParseInt, "invalid digit found in string"), "invalid digit found in string"},
           {SuricataError::facility(K::FromHex, "Odd number of digits"), "Odd number of digits"},
           {SuricataError::custom(""), "A custom error occurred: "},
           {SuricataError::custom("The rule has unrecognized IP group: $X."),
            "A custom error occurred: The rule has unrecognized IP group: $X."},
       }) {
    EXPECT_EQ(c.error.to_string(), c.shown);
  }
}

}  // namespace
}  // namespace zoral::suricata
