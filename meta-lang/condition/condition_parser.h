// condition_parser.h — the condition language: tokens, an LALR(1) grammar with the
// usual precedence (pipe, or, and, not, quantifiers), and parse errors that name the
// offending token's position and the tokens that could have come instead.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "meta-lang/condition/condition.h"
#include "meta-lang/error/expected.h"

namespace zoral::sigma {

// Deeper trees are refused: the tree is walked recursively by its users.
inline constexpr std::size_t kMaxConditionDepth = 1000;

// The terminals in the order error lists show them.
enum class Terminal : std::uint8_t { LParen, RParen, All, And, Not, Of, Or, Them, Pipe, Ident, End };
inline constexpr std::size_t kTerminalCount = 11;

struct ConditionParseError {
  struct InvalidToken {
    std::size_t position;
  };
  struct UnrecognizedEof {
    std::size_t location;
    std::vector<Terminal> expected;
  };
  struct UnrecognizedToken {
    std::string token;
    std::size_t start, end;
    std::vector<Terminal> expected;
  };
  struct Refused {
    std::string text;
  };
  std::variant<InvalidToken, UnrecognizedEof, UnrecognizedToken, Refused> error;

  std::string to_string() const;
};

Expected<ConditionNode, ConditionParseError> parse_condition(std::string_view text);

// The number of states of the parse automaton (its tables are built once).
std::size_t condition_parser_states();

}  // namespace zoral::sigma
