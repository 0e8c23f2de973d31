// grammar.h — the Lucene query grammar: a parsing expression grammar of 23 rules, matched by
// hand with ordered choice, greedy repetition, implicit whitespace by rule mode, and a record
// of the furthest failure with the rules expected there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zoral::lucene {

// In rule order: the order in which errors list rule names.
enum class QueryRule : uint8_t {
  EOI,
  root_expr,
  empty_op,
  and_op,
  or_op,
  not_op,
  must_op,
  must_not_op,
  expr,
  single_expr,
  single_expr_inner,
  paren_expr,
  unit_expr,
  field,
  field_ident_char,
  query,
  regex,
  term,
  phrase,
  word,
  char_,
  require_escape_seqs,
  WHITESPACE,
};

std::string_view rule_name(QueryRule rule);

// One matched rule: its byte range in the filter text and the rules matched inside it.
struct MatchNode {
  QueryRule rule;
  size_t start = 0, end = 0;
  std::vector<MatchNode> children;

  std::string_view text(std::string_view input) const { return input.substr(start, end - start); }
};

struct ParseError {
  size_t pos = 0;                     // byte offset of the furthest failure
  std::vector<QueryRule> positives;   // rules expected there, in rule order
  std::vector<QueryRule> negatives;   // rules that must not have matched there
  std::string custom;                 // when set, the message instead of the rule lists
};

// Groups nest at most this deep: deeper filters are refused instead of exhausting the stack.
inline constexpr size_t kMaxGroupDepth = 64;

// Matches the whole text from `start`; the top-level nodes, or the furthest failure.
std::variant<std::vector<MatchNode>, ParseError> parse_query(std::string_view text,
                                                             QueryRule start = QueryRule::root_expr);

// The multi-line report of a parse error: position, the filter line with a marker under the
// failing column, and what was expected.
std::string format_parse_error(std::string_view text, const ParseError& error);

}  // namespace zoral::lucene
