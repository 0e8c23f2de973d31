#include "core/powershell/patterns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace zoral::powershell {
namespace {

// Group `n` of the first match, or none.
std::optional<std::string> group(const re2::RE2& re, std::string_view text, int n = 0) {
  std::vector<re2::StringPiece> groups(static_cast<size_t>(re.NumberOfCapturingGroups()) + 1);
  if (!re.Match(text, 0, text.size(), re2::RE2::UNANCHORED, groups.data(), static_cast<int>(groups.size()))) {
    return std::nullopt;
  }
  return std::string(groups[static_cast<size_t>(n)].data() ? groups[static_cast<size_t>(n)] : "");
}

TEST(PowershellPatterns, TextsAreTheFixedOnes) {
  EXPECT_EQ(SCRIPT_BLOCK_COMMENT().pattern(), "(?is)<#.*?(#>|$)");
  EXPECT_EQ(SCRIPT_BLOCK_COMMENT_END().pattern(), "(?is).*?#>");
  EXPECT_EQ(SCRIPT_LINE_COMMENT().pattern(), R"((?i)(?:^|[^\\])(?P<comment>#.*?)(?:;|\r\n|\n|$))");
  EXPECT_EQ(CHAR_CODE_CAST().pattern(), R"((?i)(\[char\]([0-9]{2,3})))");
  std::string payload = compressed_base64_payload_alternative();
  EXPECT_EQ(payload.size(), 174u);
  EXPECT_EQ(std::count(payload.begin(), payload.end(), '"'), 2);
  EXPECT_EQ(pattern_text("(?i)", {"a", "b"}), "(?i)a|b");
  for (const re2::RE2* re : {&ENCODED_COMMAND_SWITCH(), &QUOTED_CONCATENATION(), &VARIABLE_ASSIGNMENT(),
                             &COMPRESSED_BASE64_PAYLOAD()}) {
    EXPECT_TRUE(re->ok()) << re->pattern();
  }
}

TEST(PowershellPatterns, Comments) {
  EXPECT_EQ(group(SCRIPT_BLOCK_COMMENT(), "a <# b\nc"), "<# b\nc");  // open to the end
  EXPECT_EQ(group(SCRIPT_BLOCK_COMMENT(), "x <# a\n b #> y #>"), "<# a\n b #>");
  EXPECT_EQ(group(SCRIPT_BLOCK_COMMENT_END(), "abc"), std::nullopt);
  EXPECT_EQ(group(SCRIPT_BLOCK_COMMENT_END(), "a\nb #> c #>"), "a\nb #>");
  const int comment = SCRIPT_LINE_COMMENT().NamedCapturingGroups().at("comment");
  EXPECT_EQ(group(SCRIPT_LINE_COMMENT(), "\\#x"), std::nullopt);
  EXPECT_EQ(group(SCRIPT_LINE_COMMENT(), "a # c; d", comment), "# c");
  EXPECT_EQ(group(SCRIPT_LINE_COMMENT(), "#x\r\ny", comment), "#x");
  EXPECT_EQ(group(SCRIPT_LINE_COMMENT(), "a #tail", comment), "#tail");
}

TEST(PowershellPatterns, EncodedCommandSwitch) {
  for (std::string_view word : {"-e", "-ec", "-enc", "/enc", "-EncodedCommand", "-ENCODEDCOMMAND", "-enco"}) {
    EXPECT_TRUE(re2::RE2::PartialMatch(" " + std::string(word) + " ", ENCODED_COMMAND_SWITCH())) << word;
  }
  for (std::string_view word : {"-exec", "-encodedcommandx", "-x", "e"}) {
    EXPECT_FALSE(re2::RE2::PartialMatch(" " + std::string(word) + " ", ENCODED_COMMAND_SWITCH())) << word;
  }
  EXPECT_TRUE(re2::RE2::PartialMatch("powershell\u00A0-enc\u2003AAA", ENCODED_COMMAND_SWITCH()))
      << "Unicode whitespace";
}

TEST(PowershellPatterns, Obfuscations) {
  EXPECT_EQ(group(QUOTED_CONCATENATION(), "x = ' a' + 'b' + ' c'; y", 1), "' a' + 'b' + ' c'");
  EXPECT_EQ(group(CHAR_CODE_CAST(), "[CHAR]65", 2), "65");
  EXPECT_EQ(group(CHAR_CODE_CAST(), "[char]1234", 1), "[char]123");
  EXPECT_EQ(group(CHAR_CODE_CAST(), "[char]6"), std::nullopt);
  EXPECT_EQ(group(VARIABLE_ASSIGNMENT(), "$Name1  =  some value  ; rest", 1), "Name1");
  EXPECT_EQ(group(VARIABLE_ASSIGNMENT(), "$Name1  =  some value  ; rest", 2), "some value");
  EXPECT_EQ(group(VARIABLE_ASSIGNMENT(), "${v}=x;", 2), "x");
  EXPECT_EQ(group(VARIABLE_ASSIGNMENT(), "$x = y"), std::nullopt);
}

TEST(PowershellPatterns, CompressedBase64Payload) {
  const re2::RE2& re = COMPRESSED_BASE64_PAYLOAD();
  EXPECT_EQ(group(re, "iex [Convert]::FromBase64String('SGVsbG8=')", 2), "SGVsbG8=");
  EXPECT_EQ(group(re, "iex [CONVERT]::frombase64string( \"SGk=\" )", 2), "SGk=");
  std::string wrapped =
      "x System.IO.StreamReader(a System.IO.Compression.GzipStream(b [Convert]::FromBase64String(\"H4sI\"))";
  EXPECT_EQ(group(re, wrapped, 2), "H4sI");
  EXPECT_EQ(group(re, wrapped, 1).value_or("").rfind("System.IO.StreamReader(", 0), 0u);
  EXPECT_EQ(group(re, "[Convert]::FromBase64String('SGk=')"), std::nullopt) << "nothing before the call";
  EXPECT_EQ(group(re, "iex [Convert]::FromBase64String('a b')"), std::nullopt) << "a payload with a space";
}

TEST(PowershellPatterns, VariableReferences) {
  auto re = variable_reference("abc");
  EXPECT_EQ(group(*re, "x $abc; y"), "$abc");
  EXPECT_EQ(group(*re, "x ${abc} y"), "${abc");  // "}" is kept only before a word character
  EXPECT_EQ(group(*re, "${abc}d"), "${abc}");
  EXPECT_EQ(group(*re, "$abcd"), std::nullopt);
  EXPECT_EQ(group(*re, "$ABC"), std::nullopt);
  EXPECT_TRUE(variable_reference("a.b(")->ok());
}

}  // namespace
}  // namespace zoral::powershell
