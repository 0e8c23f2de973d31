#include "edr/core/utf8_text.h"

#include <gtest/gtest.h>

namespace travik {
namespace {

TEST(Utf8Text, InvalidSequencesBecomeReplacementCharacters) {
  struct Case { std::string name, input, valid; };
  for (const Case& c : std::initializer_list<Case>{
           {"empty", "", ""},
           {"ascii", "abc", "abc"},
           {"long ascii then stray byte", "0123456789abcdef\xFF", "0123456789abcdef\xEF\xBF\xBD"},
           {"stray byte", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
           {"encoded U+FFFD", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
           {"truncated", "x\xE2\x82", "x\xEF\xBF\xBD\xEF\xBF\xBD"},
           {"overlong slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
           {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
           {"above U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
           {"valid multibyte", "\xD0\x96\xF0\x9F\x98\x80", "\xD0\x96\xF0\x9F\x98\x80"},
       }) {
    EXPECT_EQ(ValidUtf8(c.input), c.valid) << c.name;
    EXPECT_EQ(IsValidUtf8(c.input), c.input == c.valid) << c.name;
    EXPECT_TRUE(IsValidUtf8(ValidUtf8(c.input))) << c.name;
  }
}

}  // namespace
}  // namespace travik
