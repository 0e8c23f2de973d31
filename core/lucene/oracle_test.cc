// The query grammar side by side with an independent Lucene parser (run by node) over a
// generated corpus: both must read every query into the same clause sequence. The grammar's
// intended departures from that parser are listed in their own test.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include <nlohmann/json.hpp>

#include "core/lucene/ast.h"
#include "core/lucene/grammar.h"
#include "tests/support/temp_dir.h"

namespace zoral::lucene {
namespace {

using R = QueryRule;

// The clause sequence of one expr: clauses ("NOT ", "+ " or "- ", then field: and the query,
// or a group in parentheses) and the operators between them ("AND", "OR", "_" for none).
std::string sequence_of(const MatchNode& expr, std::string_view text) {
  std::string out;
  auto add = [&](const std::string& s) { out += (out.empty() ? "" : " ") + s; };
  for (const MatchNode& c : expr.children) {
    if (c.rule == R::and_op) add("AND");
    else if (c.rule == R::or_op) add("OR");
    else if (c.rule == R::empty_op) add("_");
    if (c.rule != R::single_expr) continue;
    std::string clause;
    for (const MatchNode& part : c.children) {
      if (part.rule == R::not_op) clause += "NOT ";
      if (part.rule != R::single_expr_inner) continue;
      for (const MatchNode& p : part.children) {
        if (p.rule == R::must_op) clause += "+ ";
        else if (p.rule == R::must_not_op) clause += "- ";
        else if (p.rule == R::paren_expr) clause += "(" + sequence_of(p.children.front(), text) + ")";
        if (p.rule != R::unit_expr) continue;
        for (const MatchNode& u : p.children) {
          if (u.rule == R::field) clause += std::string(u.text(text)) + ":";
          if (u.rule != R::query) continue;
          const MatchNode& q = u.children.front();
          if (q.rule == R::regex) clause += "/" + std::string(q.text(text)) + "/";
          else if (q.children.front().rule == R::phrase) clause += "\"" + std::string(q.children.front().text(text)) + "\"";
          else clause += std::string(q.children.front().text(text));
        }
      }
    }
    add(clause);
  }
  return out;
}

std::optional<std::string> ours(std::string_view text) {
  auto parsed = parse_query(text);
  if (std::holds_alternative<ParseError>(parsed)) return std::nullopt;
  return sequence_of(std::get<std::vector<MatchNode>>(parsed).front().children.front(), text);
}

// The independent parser's reading of every query; empty when node or its module is missing.
std::vector<std::optional<std::string>> theirs(const std::vector<std::string>& queries) {
  std::filesystem::path dir = LUCENE_ORACLE_DIR;
  if (!std::filesystem::exists(dir / "node_modules" / "lucene") || std::system("node --version >/dev/null 2>&1") != 0) {
    return {};
  }
  test_support::TempDir tmp("lucene-oracle");
  std::filesystem::path input = tmp.Write("queries.json", nlohmann::json(queries).dump());
  std::string command = "node '" + (dir / "compare.js").string() + "' '" + input.string() + "'";
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) output.append(buf, n);
    ::pclose(pipe);
  }
  std::vector<std::optional<std::string>> out;
  for (const auto& r : nlohmann::json::parse(output)) {
    out.push_back(r.is_null() ? std::nullopt : std::optional<std::string>(r.get<std::string>()));
  }
  return out;
}

// Queries built from the pieces both parsers read alike.
class Corpus {
 public:
  explicit Corpus(uint32_t seed) : rng_(seed) {}

  std::string query() { return space() + expr(0) + space(); }

 private:
  template <size_t N>
  std::string pick(const std::string_view (&list)[N]) {
    return std::string(list[std::uniform_int_distribution<size_t>(0, N - 1)(rng_)]);
  }
  bool chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(rng_) < percent; }

  std::string space() { return chance(70) ? "" : pick(kSpaces); }
  std::string unit(bool fielded, bool regex) {
    std::string field = fielded ? pick(kFields) + ":" : "";
    int kind = std::uniform_int_distribution<int>(0, 9)(rng_);
    if (kind < 7 || (kind == 9 && !regex)) return field + pick(kWords);
    if (kind < 9) return field + pick(kPhrases);
    return field + pick(kRegexes);
  }
  // The other parser takes a sign or "!" before a field name as part of the name, drops one
  // before a regex, and drops a NOT after "&&", "||" or a tab: those forms are listed as
  // differences, not generated.
  std::string clause(int depth, bool may_negate) {
    std::string neg = may_negate && chance(25) ? "NOT " : "";
    if (depth < 2 && chance(20)) return neg + "(" + space() + expr(depth + 1) + space() + ")";
    if (chance(40)) return neg + unit(true, true);
    int sign = std::uniform_int_distribution<int>(0, 5)(rng_);
    if (sign == 0 && neg.empty()) return "+" + unit(false, false);
    if (sign == 1 && neg.empty()) return "-" + unit(false, false);
    if (sign == 2 && neg.empty()) return "!" + unit(false, false);
    return neg + unit(false, true);
  }
  std::string expr(int depth) {
    std::string out = clause(depth, true);
    int more = std::uniform_int_distribution<int>(0, depth == 0 ? 4 : 2)(rng_);
    for (int i = 0; i < more; ++i) {
      std::string op = pick(kOperators);
      out += op + clause(depth, op.find_first_of("&|\t") == std::string::npos);
    }
    return out;
  }

  static constexpr std::string_view kWords[] = {
      "a", "b", "foo", "bar42", "x_1", "héllo", "a-b", "a+b", "a.b", "te?t*", "*x", "a&&b", "a||b", R"(k\:v)",
      R"(\(p\))", R"(t\~2)", "7", "3.5", "e=mc2"};
  static constexpr std::string_view kFields[] = {"f", "p.name", "a_b", "F1", "x.y.z"};
  static constexpr std::string_view kPhrases[] = {R"("x y")", R"("say \"hi\"")", R"x("a:b (c)")x", R"("NOT this")"};
  static constexpr std::string_view kRegexes[] = {"/ab.*c/", R"(/a\/b/)", "/[0-9]+/", "/x y/"};
  static constexpr std::string_view kOperators[] = {" AND ", " OR ", " ", " && ", " || ", "  ", "\tAND\t", "\n"};
  static constexpr std::string_view kSpaces[] = {" ", "  ", "\t", "\n", "\r\n"};

  std::mt19937 rng_;
};

TEST(LuceneOracle, GeneratedQueriesReadAlike) {
  Corpus corpus(20240611);
  std::vector<std::string> queries;
  for (int i = 0; i < 400; ++i) queries.push_back(corpus.query());
  auto reference = theirs(queries);
  if (reference.empty()) GTEST_SKIP() << "node or the oracle's module is not installed";
  ASSERT_EQ(reference.size(), queries.size());
  size_t compared = 0;
  for (size_t i = 0; i < queries.size(); ++i) {
    std::optional<std::string> mine = ours(queries[i]);
    EXPECT_EQ(mine, reference[i]) << "query: " << nlohmann::json(queries[i]).dump();
    compared += mine.has_value();
  }
  EXPECT_GT(compared, 300u);
}

TEST(LuceneOracle, IntendedDifferences) {
  struct Case {
    std::string query;
    std::optional<std::string> ours;  // none: refused
    std::string why;
  };
  const std::vector<Case> cases{
      {"NOTE", "NOT E", "keywords need no word boundary"},
      {"foo ANDROID", "foo AND ROID", "keywords need no word boundary"},
      {"foo ORACLE", "foo OR ACLE", "keywords need no word boundary"},
      {"AND", "AND", "where a clause is expected AND is a word"},
      {"a OR OR b", "a OR OR _ b", "where a clause is expected OR is a word"},
      {"a~2", std::nullopt, "fuzziness is refused"},
      {"\"a b\"~2", std::nullopt, "proximity is refused"},
      {"a^3", std::nullopt, "boosts are refused"},
      {"[a TO b]", std::nullopt, "ranges are refused: brackets are reserved"},
      {"f:{1 TO 5}", std::nullopt, "ranges are refused: braces are reserved"},
      {"+(a b)", "+ (a _ b)", "a sign may stand before a group"},
      {"-(a)", "- (a)", "a sign may stand before a group"},
      {"-f:v", "- f:v", "a sign belongs to the clause, not to the field name"},
      {"+f:v", "+ f:v", "a sign belongs to the clause, not to the field name"},
      {"!f:v", "NOT f:v", "a negation belongs to the clause, not to the field name"},
      {"a || NOT b", "a OR NOT b", "NOT after a symbol operator negates the next clause"},
      {"a && NOT b", "a AND NOT b", "NOT after a symbol operator negates the next clause"},
      {"path/to", "path/to", "a slash inside a word is a word character"},
      {"+/a.c/", "+ /a.c/", "a sign may stand before a regex"},
      {"!/a.c/", "NOT /a.c/", "a negation may stand before a regex"},
      {"a\tAND\tNOT b", "a AND NOT b", "tabs separate operators like spaces"},
      {"/ x/", "/x/", "whitespace after the opening slash is dropped"},
      {"a\fb", "a\fb", "form feed is a word character"},
      {"a\u00A0b", "a _ b", "every space separator is whitespace"},
  };
  std::vector<std::string> queries;
  for (const Case& c : cases) {
    EXPECT_EQ(ours(c.query), c.ours) << c.query << " (" << c.why << ")";
    queries.push_back(c.query);
  }
  auto reference = theirs(queries);
  if (reference.empty()) GTEST_SKIP() << "node or the oracle's module is not installed";
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_NE(reference[i], cases[i].ours) << "no longer a difference: " << cases[i].query;
  }
}

}  // namespace
}  // namespace zoral::lucene
