#include "edr/state/utf8_text.h"

#include <gtest/gtest.h>

namespace travik::state {
namespace {

TEST(Utf8Text, UndecodableBytesAreEscaped) {
  struct Case { std::string name, input, escaped; };
  for (const Case& c : std::initializer_list<Case>{
           {"ascii", "abc", "abc"},
           {"stray byte", "a\xFF" "b", "a\\u00ffb"},
           {"encoded U+FFFD", "\xEF\xBF\xBD", "\\u00ef\\u00bf\\u00bd"},
           {"truncated", "x\xE2\x82", "x\\u00e2\\u0082"},
           {"overlong slash", "\xC0\xAF", "\\u00c0\\u00af"},
           {"valid multibyte", "\xD0\x96\xF0\x9F\x98\x80", "\xD0\x96\xF0\x9F\x98\x80"},
       }) {
    EXPECT_EQ(ToUTF8String(c.input), c.escaped) << c.name;
  }
}

}  // namespace
}  // namespace travik::state
