// ast.h — the syntax tree of a Lucene filter: compound nodes with three clause lists whose
// leaves are unit nodes (an optional field name and a regex, word or phrase), built from the
// match tree of the grammar.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/lucene/grammar.h"

namespace zoral::lucene {

// The query of a unit, its text copied verbatim from the filter (escapes still in it).
struct AstQuery {
  enum class Kind : uint8_t { Regex = 0, Word = 1, Phrase = 2 };
  Kind kind = Kind::Word;
  std::string text;

  bool operator==(const AstQuery&) const = default;
};

struct AstNode;

struct AstComplex {
  std::vector<AstNode> must, must_not, should;
};

struct AstUnit {
  std::optional<std::string> field;  // as written, dots included
  AstQuery query;
};

struct AstNode {
  std::variant<AstComplex, AstUnit> node;

  const AstComplex* complex() const { return std::get_if<AstComplex>(&node); }
  const AstUnit* unit() const { return std::get_if<AstUnit>(&node); }
  // A compact form for tests and logs: words bare, phrases quoted, regexes in slashes,
  // compounds as {must:[..] must_not:[..] should:[..]} without the empty lists.
  std::string debug() const;
};

// How a clause takes part while an `expr` is built; not kept in the tree.
enum class Occur : uint8_t { Should = 0, Must = 1, MustNot = 2 };

struct AstError {
  enum class Kind : uint8_t { IncorrectRule, IncorrectRuleIn, NoRule, IncorrectRootExpression };
  Kind kind = Kind::IncorrectRootExpression;
  std::string rule;   // the offending or missing rule
  std::string in;     // the enclosing rule (IncorrectRuleIn, NoRule)

  std::string text() const;
};

using AstResult = std::variant<AstNode, AstError>;

// From a root_expr, expr, paren_expr or unit_expr node; `implicit_and` makes clauses written
// side by side behave as if joined by AND.
AstResult build_node(const MatchNode& node, std::string_view input, bool implicit_and);
AstResult build_compound(const MatchNode& expr, std::string_view input, bool implicit_and);

}  // namespace zoral::lucene
