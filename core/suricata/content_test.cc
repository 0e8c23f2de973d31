#include "core/suricata/content.h"

#include <gtest/gtest.h>

namespace zoral::suricata {
namespace {

TEST(SuricataContent, LiteralTextAndHexadecimalRuns) {
  struct Case {
    std::string_view value, text;
    Polarity polarity;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"GET /", "GET /", Polarity::Plain},
           {"  GET  ", "GET", Polarity::Plain},
           {"!evil", "evil", Polarity::Negated},
           {"!!evil", "!evil", Polarity::Negated},
           // The standard negated form keeps its quotes through the rule grammar.
           {"!\"evil\"", "evil", Polarity::Negated},
           {"\"quoted\"", "\"quoted\"", Polarity::Plain},
           {"|41 42|", "AB", Polarity::Plain},
           {"a|4 1|b|6a|", "aAbj", Polarity::Plain},
           {"|4a 4B|", "JK", Polarity::Plain},
           {"x||y", "xy", Polarity::Plain},
           {"x|41", "xA", Polarity::Plain},  // an unclosed last run is still a run
           {"|ff|", "\xEF\xBF\xBD", Polarity::Plain},
           {"|e2 82|", "\xEF\xBF\xBD", Polarity::Plain},  // one replacement for one cut sequence
           {"|e2 82 ac|", "\xE2\x82\xAC", Polarity::Plain},
       }) {
    auto content = SuricataContent::from_str(c.value);
    ASSERT_TRUE(content) << c.value << ": " << content.error().to_string();
    EXPECT_EQ(content->text, c.text) << c.value;
    EXPECT_EQ(content->polarity, c.polarity) << c.value;
  }
}

TEST(SuricataContent, RefusedRunsAreShownWithoutPrefix) {
  struct Case {
    std::string_view value, error;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"|414|", "Odd number of digits"},
           {"|4g|", "Invalid character 'g' at position 1"},
           {"a|41 zz|", "Invalid character 'z' at position 2"},
           {"|41|b|4|", "Odd number of digits"},
           {"|\x01"
            "1|",
            "Invalid character '\\u{1}' at position 0"},
       }) {
    auto content = SuricataContent::from_str(c.value);
    ASSERT_FALSE(content) << c.value;
    EXPECT_EQ(content.error().kind(), SuricataError::Kind::FromHex);
    EXPECT_EQ(content.error().to_string(), c.error) << c.value;
  }
}

}  // namespace
}  // namespace zoral::suricata
