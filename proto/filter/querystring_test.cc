#include "proto/filter/querystring.h"

#include <gtest/gtest.h>

#include "proto/filter/lexer.h"

namespace filter::querystring {
namespace {

std::string Tokens(std::string_view query) {
  Lexer lexer(query);
  std::string out;
  for (;;) {
    auto t = lexer.Next();
    if (!t) return out + (out.empty() ? "!" : " !") + t.error().message();
    if (t->type == TokenType::kEnd) return out;
    if (!out.empty()) out += " ";
    out += TokenName(t->type);
    if (t->type == TokenType::tSTRING || t->type == TokenType::tPHRASE || t->type == TokenType::tNUMBER) {
      out += "(" + t->text + ")";
    }
  }
}

TEST(Lexer, SplitsTokens) {
  struct Case {
    std::string_view query, tokens;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"", ""},
           {"f>5", "tSTRING(f>5)"},
           {"f > 5", "tSTRING(f) tGREATER tNUMBER(5)"},
           {"f:>=5", "tSTRING(f) tCOLON tGREATER tEQUAL tNUMBER(5)"},
           {"AND and And OR or NOT not TO to", "tAND tAND tSTRING(And) tOR tOR tNOT tNOT tTO tTO"},
           {"AND(b)", "tSTRING(AND(b) tRIGHTBRACKET"},
           {"(a)", "tLEFTBRACKET tSTRING(a) tRIGHTBRACKET"},
           {"x:[1 TO 2]", "tSTRING(x) tCOLON tLEFTRANGE tNUMBER(1) tTO tNUMBER(2) tRIGHTRANGE"},
           {"10.0.0.1 1e5 5:x 1.5", "tSTRING(10.0.0.1) tSTRING(1e5) tSTRING(5:x) tNUMBER(1.5)"},
           {"12\\)", "tNUMBER(12) tRIGHTBRACKET"},
           {"x:12\\ 3", "tSTRING(x) tCOLON tSTRING(12 3)"},
           {"a\\:b \\\\ a\\d a\\.b a\\", "tSTRING(a:b) tSTRING(\\) tSTRING(a\\d) tSTRING(a\\.b) tSTRING(a)"},
           {"\"a \\\"b\\\" c\"", "tPHRASE(a \"b\" c)"},
           {"\"x;y\" -a +b", "tPHRASE(x;y) tMINUS tSTRING(a) tPLUS tSTRING(b)"},
           {"@Any:\"*/x\"", "tSTRING(@Any) tCOLON tPHRASE(*/x)"},
           {"a=b <c", "tSTRING(a=b) tLESS tSTRING(c)"},
           {"x:\"ab", "tSTRING(x) tCOLON !unterminated quote"},
           {"\xff", "tSTRING(\xEF\xBF\xBD)"},
           {"\u0663\u0664", "tNUMBER(\u0663\u0664)"},
           {"\u00a0a\u00a0b", "tSTRING(a\u00a0b)"},
       }) {
    EXPECT_EQ(Tokens(c.query), c.tokens) << c.query;
  }
}

std::string Tree(std::string_view query, const std::vector<ParserOption>& options = {}) {
  auto r = Parse(query, options);
  if (!r) return "error: " + r.error().message();
  return DebugString(r->get());
}

TEST(Parser, BuildsTrees) {
  struct Case {
    std::string_view query, tree;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"a:b c:d", "AND(MATCH(a, \"b\"), MATCH(c, \"d\"))"},
           {"a AND (b)", "AND(MATCH(, \"a\"), MATCH(, \"b\"))"},
           {"a AND b OR c", "AND(MATCH(, \"a\"), OR(MATCH(, \"b\"), MATCH(, \"c\")))"},
           {"a OR b AND c", "OR(MATCH(, \"a\"), AND(MATCH(, \"b\"), MATCH(, \"c\")))"},
           {"a OR b OR c", "OR(MATCH(, \"a\"), OR(MATCH(, \"b\"), MATCH(, \"c\")))"},
           {"NOT a AND b", "AND(NOT(MATCH(, \"a\")), MATCH(, \"b\"))"},
           {"NOT NOT a", "NOT(NOT(MATCH(, \"a\")))"},
           {"a b OR c", "AND(MATCH(, \"a\"), OR(MATCH(, \"b\"), MATCH(, \"c\")))"},
           {"a -b", "AND(MATCH(, \"a\"), NOT(MATCH(, \"b\")))"},
           {"+a", "MATCH(, \"a\")"},
           {"a b c", "AND(MATCH(, \"a\"), AND(MATCH(, \"b\"), MATCH(, \"c\")))"},
           {"f > 5", "RANGE(f, (5, *))"},
           {"f:>5", "RANGE(f, (5, *))"},
           {"f>5", "MATCH(, \"f>5\")"},
           {"f >= 5", "RANGE(f, [5, *))"},
           {"f < -5", "RANGE(f, (*, -5))"},
           {"field <= 5", "RANGE(field, (*, 5])"},
           {"field:<=5", "RANGE(field, (*, 5])"},
           {"x:-5", "RANGE(x, [-5, -5])"},
           {"x:5", "RANGE(x, [5, 5])"},
           {"x:[1 TO 5]", "RANGE(x, [1, 5])"},
           {"x:[-5 TO -1]", "RANGE(x, [-5, -1])"},
           {"1.5", "MATCH(, \"1.5\")"},
           {"-5", "NOT(MATCH(, \"5\"))"},
           {"x:\"and\"", "MATCH(x, \"and\")"},
           {"x:\"a b\"", "MATCH(x, \"a b\")"},
           {"x:12\\ 3", "MATCH(x, \"12 3\")"},
           {"x:\\\"ab\\\"", "MATCH(x, \"ab\")"},
           {"x:\\\"", "MATCH(x, \"\")"},
           {"x:{a,b}", "MATCH(x, \"{a,b}\")"},
           {"ip:10.0.0.1", "MATCH(ip, \"10.0.0.1\")"},
           {"x:/", "REGEXP(x, //)"},
           {"x:/a\\.b/", "REGEXP(x, /a\\.b/)"},
           {"x:\"/a\\/b/\"", "REGEXP(x, /a/b/)"},
           {"x:a*b", "WILDCARD(x, \"a*b\")"},
           {"x:a\\*b", "WILDCARD(x, \"a*b\")"},
           {"x:a\\\\*b", "WILDCARD(x, \"a\\*b\")"},
           {"x:a?", "WILDCARD(x, \"a?\")"},
           {"x:\"f[!a-c]x\"", "WILDCARD(x, \"f[!a-c]x\")"},
           {"x:\"[a b]\"", "MATCH(x, \"[a b]\")"},
           {"x:[\"a\" TO \"b\"]", "TIMERANGE(x, [\"a\", \"b\"])"},
           {"x:>\"2020\"", "TIMERANGE(x, (\"2020\", *))"},
           {"x:<=\"2020\"", "TIMERANGE(x, (*, \"2020\"])"},
           {"event_type: [10101 TO 10199] AND process.image.file.path: */bin/apt",
            "AND(RANGE(event_type, [10101, 10199]), WILDCARD(process.image.file.path, \"*/bin/apt\"))"},
           {"x:-9223372036854775808", "RANGE(x, [-9223372036854775808, -9223372036854775808])"},
       }) {
    EXPECT_EQ(Tree(c.query), c.tree) << c.query;
  }
}

TEST(Parser, EmptyTextGivesNothing) {
  auto r = Parse("");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->get(), nullptr);
}

TEST(Parser, ReportsErrors) {
  struct Case {
    std::string_view query, error;
  };
  const std::string_view kUnary = ", expecting tSTRING or tNUMBER or tNOT or tLEFTBRACKET";
  std::vector<std::pair<std::string, std::string>> cases = {
      {"(a b)", "syntax error: unexpected tSTRING, expecting tRIGHTBRACKET"},
      {"(a", "syntax error: unexpected $end, expecting tRIGHTBRACKET"},
      {"a AND", "syntax error: unexpected $end" + std::string(kUnary)},
      {"a OR )", "syntax error: unexpected tRIGHTBRACKET" + std::string(kUnary)},
      {"NOT", "syntax error: unexpected $end" + std::string(kUnary)},
      {"(+a)", "syntax error: unexpected tPLUS" + std::string(kUnary)},
      {"(", "syntax error: unexpected $end" + std::string(kUnary)},
      {"a:", "syntax error: unexpected $end"},
      {"a:)", "syntax error: unexpected tRIGHTBRACKET"},
      {"a AND(b)", "syntax error: unexpected tRIGHTBRACKET"},
      {"a )", "syntax error: unexpected tRIGHTBRACKET"},
      {"f = 5", "syntax error: unexpected tEQUAL"},
      {"\"x\"", "syntax error: unexpected tPHRASE"},
      {" ", "syntax error: unexpected $end"},
      {"x:and", "syntax error: unexpected tAND"},
      {"+", "syntax error: unexpected $end, expecting tSTRING or tNUMBER"},
      {"-(a)", "syntax error: unexpected tLEFTBRACKET, expecting tSTRING or tNUMBER"},
      {"-NOT a", "syntax error: unexpected tNOT, expecting tSTRING or tNUMBER"},
      {"x:-b", "syntax error: unexpected tSTRING, expecting tNUMBER"},
      {"x:>-", "syntax error: unexpected $end, expecting tNUMBER"},
      {"f >", "syntax error: unexpected $end, expecting tNUMBER or tMINUS or tEQUAL"},
      {"f < x", "syntax error: unexpected tSTRING, expecting tNUMBER or tMINUS or tEQUAL"},
      {"f >=", "syntax error: unexpected $end, expecting tNUMBER or tMINUS"},
      {"f <= \"a\"", "syntax error: unexpected tPHRASE, expecting tNUMBER or tMINUS"},
      {"f:>", "syntax error: unexpected $end, expecting tPHRASE or tNUMBER or tMINUS or tEQUAL"},
      {"f:<", "syntax error: unexpected $end, expecting tPHRASE or tNUMBER or tMINUS or tEQUAL"},
      {"f:>=", "syntax error: unexpected $end, expecting tPHRASE or tNUMBER or tMINUS"},
      {"f:[", "syntax error: unexpected $end, expecting tPHRASE or tNUMBER or tMINUS"},
      {"f:[a TO b]", "syntax error: unexpected tSTRING, expecting tPHRASE or tNUMBER or tMINUS"},
      {"f:[1", "syntax error: unexpected $end, expecting tTO"},
      {"f:[\"a\"]", "syntax error: unexpected tRIGHTRANGE, expecting tTO"},
      {"f:[1 TO", "syntax error: unexpected $end, expecting tNUMBER or tMINUS"},
      {"f:[1 TO \"b\"]", "syntax error: unexpected tPHRASE, expecting tNUMBER or tMINUS"},
      {"f:[\"a\" TO 1]", "syntax error: unexpected tNUMBER, expecting tPHRASE"},
      {"f:[1 TO 2", "syntax error: unexpected $end, expecting tRIGHTRANGE"},
      {"f:[\"a\" TO \"b\" c", "syntax error: unexpected tSTRING, expecting tRIGHTRANGE"},
      {"x:\"ab", "parse error: unterminated quote"},
      {"x:1.5", "parse error: parsing \"1.5\": invalid syntax"},
      {"x:[1.5 TO 2]", "parse error: parsing \"1.5\": invalid syntax"},
      {"x:[1.5 TO b]", "syntax error: unexpected tSTRING, expecting tNUMBER or tMINUS"},
      {"x:99999999999999999999", "parse error: parsing \"99999999999999999999\": value out of range"},
      {"x:\"[a*\"", "parse error: unclosed character class in pattern: [a*"},
      {"(a b \"c", "syntax error: unexpected tSTRING, expecting tRIGHTBRACKET"},
      {"a \"c", "parse error: unterminated quote"},
  };
  for (const auto& [query, error] : cases) EXPECT_EQ(Tree(query), "error: " + error) << query;
  EXPECT_EQ(Tree("x:/(/").substr(0, 19), "error: parse error:") << "regular expression";
}

std::string Repeat(std::string_view piece, size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// A list of indicators makes long chains; they must cost no depth. Deep
// nesting is refused before any walk of the tree could exhaust the stack.
TEST(Parser, ChainsAreFlatAndNestingIsBounded) {
  const std::string many_terms = Repeat("abc ", 40000);
  auto side_by_side = Parse(many_terms);
  ASSERT_TRUE(side_by_side.ok()) << side_by_side.error().message();
  ASSERT_EQ((*side_by_side)->kind, ConditionKind::kAnd);
  EXPECT_EQ(static_cast<const AndCondition*>(side_by_side->get())->Operands.size(), 40000u);

  auto ors = Parse("x:a" + Repeat(" OR x:a", 39999));
  ASSERT_TRUE(ors.ok()) << ors.error().message();
  ASSERT_EQ((*ors)->kind, ConditionKind::kOr);
  EXPECT_EQ(static_cast<const OrCondition*>(ors->get())->Operands.size(), 40000u);

  const std::string refused = "error: parse error: expression nests deeper than 128 levels";
  struct Case {
    std::string name, query, tree;
  };
  for (const Case& c : std::vector<Case>{
           {"50,000 parentheses", Repeat("(", 50000) + "a" + Repeat(")", 50000), refused},
           {"100,000 NOT", Repeat("NOT ", 100000) + "a", refused},
           {"alternating AND and OR", "a" + Repeat(" AND a OR a", 5000), refused},
           {"128 parentheses", Repeat("(", 128) + "a" + Repeat(")", 128), "MATCH(, \"a\")"},
           {"129 parentheses", Repeat("(", 129) + "a" + Repeat(")", 129), refused},
           {"127 NOT", Repeat("NOT ", 127) + "a", Repeat("NOT(", 127) + "MATCH(, \"a\")" + Repeat(")", 127)},
           {"128 NOT", Repeat("NOT ", 128) + "a", refused},
       }) {
    EXPECT_EQ(Tree(c.query), c.tree) << c.name;
  }
}

TEST(Parser, LowerCasesPatternsWhenAsked) {
  EXPECT_EQ(Tree("x:A*B", {WithOptions(Options{true})}), "WILDCARD(x, \"a*b\")");
  EXPECT_EQ(Tree("x:A*B", {WithOptions(std::nullopt)}), "WILDCARD(x, \"A*B\")");
  EXPECT_EQ(Tree("x:AB", {WithOptions(Options{true})}), "MATCH(x, \"AB\")");
}

}  // namespace
}  // namespace filter::querystring
