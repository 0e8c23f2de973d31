#include "core/regex/unicode_classes.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

namespace zoral::regex {
namespace {

TEST(UnicodeClasses, ClassesMatchUnicodeText) {
  struct Case {
    std::string_view pattern, text;
    bool full_match;
  };
  for (const Case& c : std::initializer_list<Case>{
           {R"(\w+)", "héllo_ß", true},
           {R"(\w+)", "a-b", false},
           {R"(\W)", "é", false},
           {R"(\W)", "-", true},
           {R"(\d+)", "12\u0663", true},  // an Arabic-Indic three
           {R"(\D)", "\u0663", false},
           {R"(a\sb)", "a\u00A0b", true},
           {R"(a\sb)", "a\u2003b", true},
           {R"(a\Sb)", "a\u00A0b", false},
           {R"([\w-]+)", "é-x", true},
           {R"([^\w]+)", "é", false},
           {R"([]\w]+)", "]é", true},  // a leading "]" is a member, not the end of the class
           {R"([[:alpha:]\d]+)", "a\u0663", true},
           {R"(\\w)", "\\w", true},  // an escaped backslash is not a class
           {R"(\bx)", "x", true},
       }) {
    auto re = compile(c.pattern);
    ASSERT_TRUE(re->ok()) << c.pattern << ": " << re->error();
    EXPECT_EQ(re2::RE2::FullMatch(c.text, *re), c.full_match) << c.pattern << " on " << c.text;
  }
}

TEST(UnicodeClasses, LeavesOtherEscapesAlone) {
  EXPECT_EQ(with_unicode_classes(R"(\$\{?\p{Lu}\x{41}\.)"), R"(\$\{?\p{Lu}\x{41}\.)");
  EXPECT_EQ(with_unicode_classes(R"(trailing\)"), R"(trailing\)");
}

TEST(UnicodeClasses, ReportsCompileErrors) {
  auto re = compile("(abc");
  EXPECT_FALSE(re->ok());
  EXPECT_FALSE(re->error().empty());
}

}  // namespace
}  // namespace zoral::regex
