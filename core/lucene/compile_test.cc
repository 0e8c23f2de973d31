#include "core/lucene/compile.h"

#include <gtest/gtest.h>

#include "core/lucene/dyn_value.h"

namespace zoral::lucene {
namespace {

using nlohmann::json;

std::unique_ptr<ComplexCexpr> compiled(std::string_view filter) {
  CompiledFilter c = compile_filter(filter);
  if (auto* e = std::get_if<LuceneError>(&c)) {
    ADD_FAILURE() << filter << ": " << e->text;
    return std::make_unique<ComplexCexpr>();
  }
  return std::get<std::unique_ptr<ComplexCexpr>>(std::move(c));
}

struct ExecCase {
  std::string_view filter;
  std::string_view value;  // JSON text
  bool match;
};

void expect_cases(std::initializer_list<ExecCase> cases) {
  for (const ExecCase& c : cases) {
    EXPECT_EQ(compiled(c.filter)->exec(DynValue(json::parse(c.value))), c.match) << c.filter << " on " << c.value;
  }
}

TEST(LuceneExec, WordsSearchTextIgnoringCaseAndCompareNumbersOfTheirKind) {
  expect_cases({
      {"bash", R"({"image":"/usr/bin/BASH"})", true},
      {"bash", R"({"image":"/usr/bin/zsh"})", false},
      {"5", "5", true},
      {"5", "5.0", false},
      {"5", R"("15")", true},
      {"5", "15", false},
      {"-5", "5", false},  // a sign, so must_not: its only member rejects 5
      {"x:-5", R"({"x":-5})", true},
      {"5.5", "5.5", true},
      {"5.5", "5", false},
      {"true", "true", false},  // booleans and nulls never match
      {"null", "null", false},
      {"f:*", R"({"f":""})", true},
      {"f:*", R"({"f":"x"})", true},
      {"f:*", R"({"f":1})", false},
      {"f:*", R"({"f":true})", false},
      {"f:*", R"({"f":null})", false},
      {"te?t", R"("text")", true},
      {"te?t", R"("TEST")", true},
      {"te?t", R"("tet")", false},
      {"test*", R"("testing")", true},
      {"a.b", R"("axb")", false},  // literal text matches itself only
      {"ünï", R"("ÜNÏCODE")", true},
  });
}

TEST(LuceneExec, AnEscapedWildcardIsLiteral) {
  // The grammar refuses a backslash before "*" in a filter; a tree built otherwise still
  // compiles it as a literal star.
  auto compiled = compile_expression(AstNode{AstUnit{std::nullopt, {AstQuery::Kind::Word, R"(a\*b)"}}});
  const auto& unit = *std::get<std::unique_ptr<Cexpr>>(compiled);
  EXPECT_TRUE(unit.exec(DynValue(json("xa*by"))));
  EXPECT_FALSE(unit.exec(DynValue(json("axxb"))));
}

TEST(LuceneExec, RegexesMatchTheWholeTextCaseSensitively) {
  expect_cases({
      {"/ab.*/", R"("xabc")", false},
      {"/ab.*/", R"("abc")", true},
      {"/ab.*/", R"("ABC")", false},
      {"/ab.*/", "12", false},
      // The whole pattern is anchored, so an alternation needs one branch to match it all.
      {"/cat|dog/", R"("catalog")", false},
      {"/cat|dog/", R"("hotdog")", false},
      {"/cat|dog/", R"("dog")", true},
      {R"(/a\/b/)", R"("a/b")", true},
      {R"(/\w+/)", R"("héllo")", true},
      {R"(/\d+/)", R"("12٣")", true},
      {"//", R"("")", false},  // not a regex: the word "//"
  });
}

TEST(LuceneExec, PhrasesAreCaseInsensitiveSubstrings) {
  expect_cases({
      {R"("Hello World")", R"("say hello world!")", true},
      {R"("Hello World")", "1", false},
      {R"("hello  world")", R"("hello world")", false},
      {R"(f:"ÄBC")", R"({"f":"xäbcx"})", true},
  });
}

TEST(LuceneExec, FieldsAddressOneValueAndLeavesAreWalkedWithoutOne) {
  expect_cases({
      {"process.name:x", "{}", false},
      {"process.name:x", R"({"process":[{"name":"x"}]})", false},
      {"process.name:x", R"({"process":{"name":"x"}})", true},
      {"items:x", R"({"items":["x"]})", false},  // a list found by the field is not searched
      {"items.0:x", R"({"items":["x"]})", true},
      {"x", R"({"a":[{"b":{"c":"x"}}]})", true},
      {"key", R"({"key":"value"})", false},  // keys are never tested
      {"x", R"([1, null, false, "x"])", true},
  });
}

TEST(LuceneExec, CompoundsDecideByMustThenMustNotThenShould) {
  expect_cases({
      {"+a b", R"("a")", true},
      {"+a b", R"("b")", false},
      {"-a", R"("b")", true},
      {"-a", R"("a")", false},
      {"a b", R"("b")", true},
      {"a b", R"("c")", false},
      {"a AND NOT b", R"(["a","b"])", false},
      {"a AND NOT b", R"(["a","c"])", true},
      {"(a OR b) AND c", R"(["b","c"])", true},
      {"(a OR b) AND c", R"(["c"])", false},
  });
  EXPECT_FALSE(ComplexCexpr{}.exec(DynValue(json("a"))));
}

class FixedProvider : public DynValueProvider {
 public:
  std::optional<DynValue> pointer(std::string_view path) const override {
    asked.emplace_back(path);
    if (path == "/name") return DynValue(json("Value"));
    if (path == "/nested") return DynValue(*this);
    return std::nullopt;
  }
  mutable std::vector<std::string> asked;
};

TEST(LuceneExec, ProvidersAnswerFieldsButAreNotWalked) {
  FixedProvider p;
  DynValue v(p);
  EXPECT_TRUE(compiled("name:value")->exec(v));
  EXPECT_FALSE(compiled("other:value")->exec(v));
  EXPECT_FALSE(compiled("nested:value")->exec(v));
  EXPECT_FALSE(compiled("value")->exec(v));
  EXPECT_EQ(p.asked, (std::vector<std::string>{"/name", "/other", "/nested"}));
}

TEST(LuceneCompile, PatternsOfWordsAndRegexes) {
  struct Case {
    std::string_view text, pattern;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"te?t", "(?i)te.t"},
           {"test*", "(?i)test.*?"},
           {"*", "(?i).*?"},
           {R"(a\*b)", R"((?i)a\*b)"},
           {R"(a\\*)", R"((?i)a\\.*?)"},  // an escaped backslash, then a real wildcard
           {R"(a\\\?)", R"((?i)a\\\?)"},
           {"a.b", R"((?i)a\.b)"},
           {R"(a\:b)", R"((?i)a\:b)"},
           {"a\\", "(?i)a"},
       }) {
    EXPECT_EQ(word_pattern(c.text), c.pattern) << c.text;
  }
  for (const Case& c : std::initializer_list<Case>{
           {R"(a\/b)", "a/b"},
           {R"(a\\/b)", R"(a\\/b)"},
           {R"(a\\\/b)", R"(a\\/b)"},
           {R"(a\b\/)", R"(a\b/)"},
           {"ab\\", "ab\\"},
           {"", ""},
       }) {
    EXPECT_EQ(regex_pattern(c.text), c.pattern) << c.text;
  }
}

TEST(LuceneCompile, NumbersFollowTheJsonGrammar) {
  using K = JsonNumber::Kind;
  struct Case {
    std::string_view text;
    std::optional<K> kind;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"0", K::Unsigned}, {"18446744073709551615", K::Unsigned}, {"18446744073709551616", K::Double},
           {"-1", K::Signed}, {"-9223372036854775808", K::Signed}, {"-9223372036854775809", K::Double},
           {"-0", K::Double}, {"1.5", K::Double}, {"1e3", K::Double}, {"1E-3", K::Double},
           {"01", std::nullopt}, {"-", std::nullopt}, {"1.", std::nullopt}, {".5", std::nullopt},
           {"+1", std::nullopt}, {"1e", std::nullopt}, {"0x10", std::nullopt}, {"1 ", std::nullopt},
       }) {
    std::optional<JsonNumber> n = JsonNumber::parse(c.text);
    ASSERT_EQ(n.has_value(), c.kind.has_value()) << c.text;
    if (n) EXPECT_EQ(n->kind, *c.kind) << c.text;
  }
  EXPECT_EQ(JsonNumber::parse("-9223372036854775808")->i, INT64_MIN);
  EXPECT_EQ(JsonNumber::parse("1e3")->d, 1000.0);
}

TEST(LuceneCompile, ErrorsNameTheirCause) {
  auto error_of = [](std::string_view filter) {
    CompiledFilter c = compile_filter(filter);
    auto* e = std::get_if<LuceneError>(&c);
    return e ? e->text : std::string("compiled");
  };
  std::string first = error_of("/(a/ OR /[b/");
  EXPECT_EQ(first.rfind("Regex compilation error: ", 0), 0u) << first;
  EXPECT_NE(first.find("(a"), std::string::npos) << first;  // the first regex in compile order
  EXPECT_NE(error_of("-/[b/ +/(a/").find("(a"), std::string::npos);  // must before must_not
  EXPECT_EQ(error_of("a AND"), " --> 1:6\n  |\n1 | a AND\n  |      ^---\n  |\n  = expected single_expr");
}

TEST(LuceneCompile, DebugFormsShowTheCompiledTree) {
  EXPECT_EQ(compiled("f.g:a* -\"x\"")->debug(),
            "ComplexCexpr { must: [], must_not: [UnitCexpr { field: None, query: Phrase(PhraseCexpr { phrase: \"x\" }) }], "
            "should: [UnitCexpr { field: Some(\"/f/g\"), query: SingleTerm(SingleTermCexpr { pattern: \"(?i)a.*?\", "
            "numeric_pattern: None }) }] }");
}

}  // namespace
}  // namespace zoral::lucene
