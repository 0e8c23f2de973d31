#include "meta-lang/text/caseless.h"

#include <gtest/gtest.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "core/records/unicode_lower.h"

namespace zoral::sigma::caseless {
namespace {

TEST(Caseless, Tests) {
  enum Op { Eq, Starts, Ends, Contains };
  struct Case {
    Op op;
    std::string_view field, value;
    bool expected;
  };
  for (const Case& c : std::initializer_list<Case>{
           {Eq, "CMD.EXE", "cmd.exe", true},
           {Eq, "abc", "abcd", false},
           {Eq, "stra\u00dfe", "STRASSE", false},
           {Eq, "\u00c9COLE", "\u00e9cole", true},
           {Eq, "\u212a", "k", true},                  // Kelvin sign
           {Eq, "\u212a", "K", true},
           {Eq, "\u0130", "i\u0307", true},             // dotted capital I: two code points when lowered
           {Eq, "\u0130", "i", false},
           {Eq, "\u03a3\u03a3", "\u03c3\u03c3", true},  // no final-sigma rule
           {Eq, "\u03a3", "\u03c2", false},
           {Eq, "", "", true},
           {Starts, "PowerShell.exe", "power", true},
           {Starts, "pow", "power", false},
           {Starts, "\u0130stanbul", "i\u0307st", false},  // two bytes against three
           {Starts, "\u00e9a", "\u00c9", true},
           {Starts, "\u00e9a", "\xc3", false},             // the cut falls inside a character
           {Ends, "C:\\Windows\\Temp\\X.PS1", ".ps1", true},
           {Ends, "x\u00e9", "\xa9", false},
           {Ends, "a", "ba", false},
           {Contains, "xxABCyy", "abc", true},
           {Contains, "anything", "", true},
           {Contains, "", "", true},
           {Contains, "", "a", false},
           {Contains, "x\u00c9COLEy", "\u00e9cole", true},
           {Contains, "\u00e9", "\xa9", false},
           {Contains, "abc", "abd", false},
       }) {
    bool got = false;
    switch (c.op) {
      case Eq: got = eq(c.field, c.value); break;
      case Starts: got = starts_with(c.field, c.value); break;
      case Ends: got = ends_with(c.field, c.value); break;
      case Contains: got = contains(c.field, c.value); break;
    }
    EXPECT_EQ(got, c.expected) << c.op << " '" << c.field << "' '" << c.value << "'";
  }
}

TEST(Caseless, NonAsciiFlagSeesEveryByte) {
  EXPECT_FALSE(has_non_ascii("0123456789abcdefXYZ"));
  for (std::size_t at = 0; at < 20; ++at) {
    std::string s(20, 'a');
    s[at] = '\xc3';
    EXPECT_TRUE(has_non_ascii(s)) << at;
  }
}

// The per-character mapping the caseless tests and the record helpers share is the full
// Unicode lower-case mapping of each character taken alone.
TEST(Caseless, LowerMappingIsUnicodeFullLowerCaseOfEachCharacter) {
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    UChar in[2];
    std::int32_t in_len = 0;
    U16_APPEND_UNSAFE(in, in_len, c);
    UChar lowered[8];
    UErrorCode err = U_ZERO_ERROR;
    std::int32_t len = u_strToLower(lowered, 8, in, in_len, "", &err);
    ASSERT_TRUE(U_SUCCESS(err));
    char32_t expected[4];
    int n = 0;
    for (std::int32_t k = 0; k < len;) {
      UChar32 d;
      U16_NEXT(lowered, k, len, d);
      expected[n++] = static_cast<char32_t>(d);
    }
    char32_t got[2];
    int m = types::lower_code_point(static_cast<char32_t>(c), got);
    ASSERT_EQ(m, n) << std::hex << c;
    for (int k = 0; k < n; ++k) ASSERT_EQ(got[k], expected[k]) << std::hex << c;
  }
}

}  // namespace
}  // namespace zoral::sigma::caseless
