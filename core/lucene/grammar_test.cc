#include "core/lucene/grammar.h"

#include <gtest/gtest.h>

#include "core/lucene/ast.h"

namespace zoral::lucene {
namespace {

// The syntax tree's compact form, or "error" when the text does not parse.
std::string tree_of(std::string_view text) {
  auto parsed = parse_query(text);
  if (std::holds_alternative<ParseError>(parsed)) return "error";
  const auto& top = std::get<std::vector<MatchNode>>(parsed);
  if (top.empty()) return "no root";
  AstResult built = build_node(top.front(), text, false);
  if (auto* e = std::get_if<AstError>(&built)) return "ast error: " + e->text();
  return std::get<AstNode>(built).debug();
}

TEST(LuceneSyntaxTree, OperatorsOccurrencesAndGrouping) {
  struct Case {
    std::string_view text, tree;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"a", "{should:[a]}"},
           {"a AND b OR c", "{must:[a, b] should:[c]}"},
           {"a OR b AND c", "{must:[b, c] should:[a]}"},
           {"a AND b c", "{must:[a, b] should:[c]}"},
           {"a AND -b", "{must:[a] must_not:[b]}"},
           {"a AND NOT b", "{must:[a] must_not:[b]}"},
           {"NOT a AND b", "{must:[b] must_not:[a]}"},
           {"+a OR b", "{must:[a] should:[b]}"},
           {"a NOT b", "{must_not:[b] should:[a]}"},
           {"!a", "{must_not:[a]}"},
           {"NOT +a", "{must_not:[a]}"},
           {"NOT -a", "{must_not:[a]}"},
           {"a && b", "{must:[a, b]}"},
           {"a || b", "{should:[a, b]}"},
           {"a OR b", "{should:[a, b]}"},
           {"a b", "{should:[a, b]}"},
           {"-a AND b", "{must:[b] must_not:[a]}"},
           {"(a OR b) AND c", "{must:[{should:[a, b]}, c]}"},
           {"((a))", "{should:[{should:[{should:[a]}]}]}"},
           {"( a  b )", "{should:[{should:[a, b]}]}"},
           {"-(a b) c", "{must_not:[{should:[a, b]}] should:[c]}"},
       }) {
    EXPECT_EQ(tree_of(c.text), c.tree) << c.text;
  }
}

TEST(LuceneSyntaxTree, KeywordsAreLettersWithoutWordBoundaries) {
  struct Case {
    std::string_view text, tree;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"NOTE", "{must_not:[E]}"},
           {"foo ANDROID", "{must:[foo, ROID]}"},
           {"foo ORACLE", "{should:[foo, ACLE]}"},
           {"AND", "{should:[AND]}"},  // where a clause is expected AND and OR are words
           {"OR", "{should:[OR]}"},
           {"a OR OR b", "{should:[a, OR, b]}"},
           {"a and b", "{should:[a, and, b]}"},  // keywords are case-sensitive
           {"a&&b", "{should:[a&&b]}"},
           {"a||b", "{should:[a||b]}"},
           {"a-b", "{should:[a-b]}"},
           {"a+b", "{should:[a+b]}"},
           {"a -b", "{must_not:[b] should:[a]}"},
           {"a!b", "{must_not:[b] should:[a]}"},
       }) {
    EXPECT_EQ(tree_of(c.text), c.tree) << c.text;
  }
}

TEST(LuceneSyntaxTree, FieldsQueriesAndWhitespace) {
  struct Case {
    std::string_view text, tree;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"f:v", "{should:[f:v]}"},
           {"f : v", "{should:[f:v]}"},
           {"p.name:v", "{should:[p.name:v]}"},
           {"F_1.x2:v", "{should:[F_1.x2:v]}"},
           {"f:a b", "{should:[f:a, b]}"},  // a field applies to one query only
           {" \t a \r\n", "{should:[a]}"},
           {"a\u00A0b", "{should:[a, b]}"},
           {"a\u3000b", "{should:[a, b]}"},
           {"a\fb", "{should:[a\fb]}"},  // form feed and vertical tab are word characters
           {"a\vb", "{should:[a\vb]}"},
           {"f:\"two words\"", "{should:[f:\"two words\"]}"},
           {R"("say \"hi\" now")", R"({should:["say \"hi\" now"]})"},
           {"/ab.*c/", "{should:[/ab.*c/]}"},
           {"/ x/", "{should:[/x/]}"},  // whitespace after the opening slash is dropped
           {"/x /", "{should:[/x /]}"},
           {R"(/a\/b/)", R"({should:[/a\/b/]})"},
           {"/abc/i", "{should:[/abc/, i]}"},
           {"f:/a.c/", "{should:[f:/a.c/]}"},
           {"/abc", "{should:[/abc]}"},  // an unterminated regex is a word
           {"/", "{should:[/]}"},
           {R"(a\~2)", R"({should:[a\~2]})"},
           {R"(a\:b)", R"({should:[a\:b]})"},
           {R"(\(x\))", R"({should:[\(x\)]})"},
           {"te?t*", "{should:[te?t*]}"},
           {"5", "{should:[5]}"},
           {"-5", "{must_not:[5]}"},  // a sign, not a negative number
           {"x:-5", "{should:[x:-5]}"},
           {"héllo wörld", "{should:[héllo, wörld]}"},
       }) {
    EXPECT_EQ(tree_of(c.text), c.tree) << c.text;
  }
}

TEST(LuceneSyntaxTree, RefusesWhatTheGrammarDoesNotMatch) {
  for (std::string_view text : {"", "   ", "NOT", "+ a", "a - b", "a +", "f.:v", ".f:v", "a:b:c", "f:", "f:(a b)",
                                "\"\"", "\"abc", "a~2", "a^3", "\"ab\"~2", "a~", R"(a\b)", "a\\", "[a TO b]",
                                "{a TO b}", "a:[1 TO 5]", "(a", "a)", "()", "a AND", "a OR", "(a OR)", "f:a:b"}) {
    EXPECT_EQ(tree_of(text), "error") << text;
  }
}

std::string report(std::string_view text) {
  auto parsed = parse_query(text);
  auto* e = std::get_if<ParseError>(&parsed);
  return e ? format_parse_error(text, *e) : "parsed";
}

TEST(LuceneParseError, ReportsTheFurthestPositionAndTheRulesExpectedThere) {
  struct Case {
    std::string_view text, report;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"a AND", " --> 1:6\n  |\n1 | a AND\n  |      ^---\n  |\n  = expected single_expr"},
           {"", " --> 1:1\n  |\n1 | \n  | ^---\n  |\n  = expected single_expr"},
           {"NOT", " --> 1:4\n  |\n1 | NOT\n  |    ^---\n  |\n  = expected single_expr_inner"},
           {"a b\nc AND", " --> 2:6\n  |\n2 | c AND\n  |      ^---\n  |\n  = expected single_expr"},
           {"\ta)", " --> 1:3\n  |\n1 | \ta)\n  | \t ^---\n  |\n  = expected EOI, and_op, or_op, or single_expr"},
           {"f:", " --> 1:3\n  |\n1 | f:\n  |   ^---\n  |\n  = expected word"},
           {"é:)", " --> 1:2\n  |\n1 | é:)\n  |  ^---\n  |\n  = expected EOI, and_op, or_op, or single_expr"},
       }) {
    EXPECT_EQ(report(c.text), c.report) << c.text;
  }
}

TEST(LuceneParseError, ShowsTheLineBreakWhenTheFailureStandsOnIt) {
  EXPECT_EQ(report("a\n)"), " --> 2:1\n  |\n2 | )\n  | ^---\n  |\n  = expected EOI, and_op, or_op, or single_expr");
  EXPECT_EQ(report("+\na"), " --> 1:2\n  |\n1 | +\u240A\n  |  ^---\n  |\n  = expected paren_expr or unit_expr");
  EXPECT_EQ(report("(a\n"), " --> 2:1\n  |\n2 | \n  | ^---\n  |\n  = expected and_op, or_op, or single_expr");
}

TEST(LuceneParseError, NumbersOfTwoDigitsWidenTheMargin) {
  std::string text = "a\nb\nc\nd\ne\nf\ng\nh\ni\nj AND";
  EXPECT_EQ(report(text), "  --> 10:6\n   |\n10 | j AND\n   |      ^---\n   |\n   = expected single_expr");
}

TEST(LuceneParseError, RefusesGroupsNestedTooDeep) {
  std::string ok = std::string(kMaxGroupDepth, '(') + "a" + std::string(kMaxGroupDepth, ')');
  EXPECT_NE(tree_of(ok), "error");
  std::string deep = std::string(kMaxGroupDepth + 1, '(') + "a" + std::string(kMaxGroupDepth + 1, ')');
  EXPECT_EQ(report(deep).substr(report(deep).rfind('=')), "= groups nest deeper than 64 levels");
  std::string huge(100000, '(');
  EXPECT_EQ(tree_of(huge), "error");
}

TEST(LuceneParseError, EnumeratesRuleNames) {
  ParseError e;
  e.positives = {QueryRule::EOI, QueryRule::word};
  EXPECT_NE(format_parse_error("x", e).find("= expected EOI or word"), std::string::npos);
  e.negatives = {QueryRule::phrase};
  EXPECT_NE(format_parse_error("x", e).find("= unexpected phrase; expected EOI or word"), std::string::npos);
  e.positives.clear();
  EXPECT_NE(format_parse_error("x", e).find("= unexpected phrase"), std::string::npos);
  e.negatives.clear();
  EXPECT_NE(format_parse_error("x", e).find("= unknown parsing error"), std::string::npos);
}

TEST(LuceneMatchTree, RootHoldsTheExpressionThenTheEnd) {
  auto parsed = parse_query(" a ");
  const auto& top = std::get<std::vector<MatchNode>>(parsed);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0].rule, QueryRule::root_expr);
  ASSERT_EQ(top[0].children.size(), 2u);
  EXPECT_EQ(top[0].children[0].rule, QueryRule::expr);
  EXPECT_EQ(top[0].children[1].rule, QueryRule::EOI);
  EXPECT_EQ(top[0].children[1].start, 3u);
}

TEST(LuceneAstError, TextsNameTheRules) {
  std::string text = "a";
  MatchNode word{QueryRule::word, 0, 1, {}};
  EXPECT_EQ(std::get<AstError>(build_node(word, text, false)).text(), "Incorrect rule 'word'");
  MatchNode unit{QueryRule::unit_expr, 0, 1, {word}};
  EXPECT_EQ(std::get<AstError>(build_node(unit, text, false)).text(), "Incorrect rule 'word' in rule 'unit_expr'");
  MatchNode empty_unit{QueryRule::unit_expr, 0, 0, {}};
  EXPECT_EQ(std::get<AstError>(build_node(empty_unit, text, false)).text(), "No rule 'query' in rule 'unit_expr'");
  MatchNode expr{QueryRule::expr, 0, 1, {word}};
  EXPECT_EQ(std::get<AstError>(build_node(expr, text, false)).text(), "Incorrect rule 'word' in rule 'expr'");
  EXPECT_EQ(AstError{}.text(), "Incorrect root expression");
}

TEST(LuceneSyntaxTree, ImplicitAndJoinsClausesWrittenSideBySide) {
  std::string text = "a b OR c";
  auto parsed = parse_query(text);
  AstResult built = build_node(std::get<std::vector<MatchNode>>(parsed).front(), text, true);
  EXPECT_EQ(std::get<AstNode>(built).debug(), "{must:[a, b] should:[c]}");
}

}  // namespace
}  // namespace zoral::lucene
