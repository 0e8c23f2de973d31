#include "meta-lang/condition/condition_parser.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <set>
#include <stdexcept>

#include "meta-lang/text/unicode_text.h"

namespace zoral::sigma {
namespace {

// ---- Tokens ----

struct Token {
  Terminal terminal;
  std::size_t start, end;
};

bool ident_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

// The token at `pos` (white space skipped), End at the end of the text, or the position
// where no token matches. Of the longest matches the later pattern wins, so a keyword
// beats an identifier of the same length.
std::variant<Token, std::size_t> lex(std::string_view text, std::size_t& pos) {
  for (;;) {
    if (pos >= text.size()) return Token{Terminal::End, pos, pos};
    std::size_t next = pos;
    if (!is_white_space(next_code_point(text, next))) break;
    pos = next;
  }
  const std::size_t start = pos;
  char c = text[pos];
  auto single = [&](Terminal t) {
    pos = start + 1;
    return Token{t, start, pos};
  };
  if (c == '(') return single(Terminal::LParen);
  if (c == ')') return single(Terminal::RParen);
  if (c == '|') return single(Terminal::Pipe);
  std::size_t i = start;
  if (text[i] == '*') ++i;
  std::size_t body = i;
  while (i < text.size() && ident_char(text[i])) ++i;
  if (i == body) return start;  // no token matches here
  if (i < text.size() && text[i] == '*') ++i;
  std::string_view word = text.substr(start, i - start);
  static constexpr std::pair<std::string_view, Terminal> kKeywords[] = {
      {"all", Terminal::All}, {"and", Terminal::And}, {"not", Terminal::Not},
      {"of", Terminal::Of},   {"or", Terminal::Or},   {"them", Terminal::Them}};
  pos = i;
  for (const auto& [kw, t] : kKeywords) {
    if (word == kw) return Token{t, start, i};
  }
  return Token{Terminal::Ident, start, i};
}

// ---- Grammar ----

enum Symbol : int {
  // terminals 0..10 as Terminal
  kStart = 11, kExpr, kPipeExpr, kOrExpr, kAndExpr, kNotExpr, kTerm, kAtom, kIdentNt,
  kSymbolCount
};
constexpr int T(Terminal t) { return static_cast<int>(t); }
bool is_terminal(int s) { return s < kStart; }

struct Production {
  int lhs;
  std::vector<int> rhs;
};

const std::vector<Production>& productions() {
  static const std::vector<Production> p = {
      {kStart, {kExpr}},                                           // 0
      {kExpr, {kPipeExpr}},                                        // 1
      {kPipeExpr, {kPipeExpr, T(Terminal::Pipe), kOrExpr}},        // 2
      {kPipeExpr, {kOrExpr}},                                      // 3
      {kOrExpr, {kOrExpr, T(Terminal::Or), kAndExpr}},             // 4
      {kOrExpr, {kAndExpr}},                                       // 5
      {kAndExpr, {kAndExpr, T(Terminal::And), kNotExpr}},          // 6
      {kAndExpr, {kNotExpr}},                                      // 7
      {kNotExpr, {T(Terminal::Not), kTerm}},                       // 8
      {kNotExpr, {kTerm}},                                         // 9
      {kTerm, {T(Terminal::All), T(Terminal::Of), T(Terminal::Them)}},  // 10
      {kTerm, {kIdentNt, T(Terminal::Of), T(Terminal::Them)}},     // 11
      {kTerm, {T(Terminal::All), T(Terminal::Of), kIdentNt}},      // 12
      {kTerm, {kIdentNt, T(Terminal::Of), kIdentNt}},              // 13
      {kTerm, {kAtom}},                                            // 14
      {kAtom, {kIdentNt}},                                         // 15
      {kAtom, {T(Terminal::LParen), kExpr, T(Terminal::RParen)}},  // 16
      {kIdentNt, {T(Terminal::Ident)}},                            // 17
  };
  return p;
}

enum class Act : std::uint8_t { Error, Shift, Reduce, Accept };
struct Action {
  Act act = Act::Error;
  int target = 0;  // state to shift to, or production to reduce by
};

struct Tables {
  std::vector<std::array<Action, kTerminalCount>> action;
  std::vector<std::array<int, kSymbolCount>> go;  // -1: none
};

// Builds the canonical LR(1) collection and merges the states with equal cores (LALR(1)),
// so a state reduces on every look-ahead that any merged context allows.
Tables build_tables() {
  const auto& prods = productions();
  // FIRST sets of the nonterminals (no production derives the empty text).
  std::vector<std::set<int>> first(kSymbolCount);
  for (int t = 0; t < kStart; ++t) first[t] = {t};
  for (bool changed = true; changed;) {
    changed = false;
    for (const Production& p : prods) {
      for (int s : first[p.rhs[0]]) changed = first[p.lhs].insert(s).second || changed;
    }
  }
  using Item = std::array<int, 3>;  // production, dot, look-ahead
  using ItemSet = std::set<Item>;
  auto closure = [&](ItemSet set) {
    std::vector<Item> work(set.begin(), set.end());
    while (!work.empty()) {
      Item it = work.back();
      work.pop_back();
      const Production& p = prods[static_cast<std::size_t>(it[0])];
      if (static_cast<std::size_t>(it[1]) >= p.rhs.size()) continue;
      int b = p.rhs[static_cast<std::size_t>(it[1])];
      if (is_terminal(b)) continue;
      std::set<int> look = static_cast<std::size_t>(it[1]) + 1 < p.rhs.size()
                               ? first[p.rhs[static_cast<std::size_t>(it[1]) + 1]]
                               : std::set<int>{it[2]};
      for (std::size_t q = 0; q < prods.size(); ++q) {
        if (prods[q].lhs != b) continue;
        for (int a : look) {
          Item n{static_cast<int>(q), 0, a};
          if (set.insert(n).second) work.push_back(n);
        }
      }
    }
    return set;
  };
  std::vector<ItemSet> states{closure({{0, 0, T(Terminal::End)}})};
  std::map<ItemSet, int> index{{states[0], 0}};
  std::vector<std::map<int, int>> edges(1);
  for (std::size_t s = 0; s < states.size(); ++s) {
    std::map<int, ItemSet> moves;
    for (const Item& it : states[s]) {
      const Production& p = prods[static_cast<std::size_t>(it[0])];
      if (static_cast<std::size_t>(it[1]) < p.rhs.size()) {
        moves[p.rhs[static_cast<std::size_t>(it[1])]].insert({it[0], it[1] + 1, it[2]});
      }
    }
    for (auto& [sym, kernel] : moves) {
      ItemSet next = closure(kernel);
      auto [pos, added] = index.emplace(next, static_cast<int>(states.size()));
      if (added) {
        states.push_back(next);
        edges.emplace_back();
      }
      edges[s][sym] = pos->second;
    }
  }
  // Merge by core.
  std::map<std::set<std::pair<int, int>>, int> by_core;
  std::vector<int> merged(states.size());
  std::vector<ItemSet> lalr;
  for (std::size_t s = 0; s < states.size(); ++s) {
    std::set<std::pair<int, int>> core;
    for (const Item& it : states[s]) core.insert({it[0], it[1]});
    auto [pos, added] = by_core.emplace(core, static_cast<int>(lalr.size()));
    if (added) lalr.emplace_back();
    merged[s] = pos->second;
    lalr[static_cast<std::size_t>(pos->second)].insert(states[s].begin(), states[s].end());
  }
  Tables t;
  t.action.resize(lalr.size());
  t.go.assign(lalr.size(), {});
  for (auto& row : t.go) row.fill(-1);
  auto set_action = [&](std::size_t s, int terminal, Action a) {
    Action& slot = t.action[s][static_cast<std::size_t>(terminal)];
    if (slot.act != Act::Error && (slot.act != a.act || slot.target != a.target)) {
      throw std::logic_error("condition grammar is not LALR(1)");
    }
    slot = a;
  };
  for (std::size_t s = 0; s < states.size(); ++s) {
    auto m = static_cast<std::size_t>(merged[s]);
    for (const auto& [sym, to] : edges[s]) {
      if (is_terminal(sym)) {
        set_action(m, sym, {Act::Shift, merged[static_cast<std::size_t>(to)]});
      } else {
        t.go[m][static_cast<std::size_t>(sym)] = merged[static_cast<std::size_t>(to)];
      }
    }
    for (const Item& it : states[s]) {
      const Production& p = prods[static_cast<std::size_t>(it[0])];
      if (static_cast<std::size_t>(it[1]) != p.rhs.size()) continue;
      set_action(m, it[2], it[0] == 0 ? Action{Act::Accept, 0} : Action{Act::Reduce, it[0]});
    }
  }
  return t;
}

const Tables& tables() {
  static const Tables t = build_tables();
  return t;
}

// Whether the parse could go on with `terminal` from this stack: reductions are replayed
// on a copy until the terminal would be shifted or refused.
bool would_shift(std::vector<int> stack, Terminal terminal) {
  const Tables& t = tables();
  for (;;) {
    const Action& a = t.action[static_cast<std::size_t>(stack.back())][static_cast<std::size_t>(terminal)];
    if (a.act == Act::Shift) return true;
    if (a.act != Act::Reduce) return false;
    const Production& p = productions()[static_cast<std::size_t>(a.target)];
    stack.resize(stack.size() - p.rhs.size());
    stack.push_back(t.go[static_cast<std::size_t>(stack.back())][static_cast<std::size_t>(p.lhs)]);
  }
}

std::vector<Terminal> expected_from(const std::vector<int>& stack) {
  std::vector<Terminal> out;
  for (int i = 0; i < T(Terminal::End); ++i) {
    if (would_shift(stack, static_cast<Terminal>(i))) out.push_back(static_cast<Terminal>(i));
  }
  return out;
}

// A value on the parse stack: a token's text or a built node.
struct Value {
  std::string text;
  ConditionNode node;
};

struct Refusal {
  std::string text;
};

std::uint32_t read_count(const std::string& text) {
  std::uint32_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) {
    throw Refusal{"condition count must be a decimal number from 0 to 4294967295: " + text};
  }
  return n;
}

ConditionNode checked(ConditionNode n) {
  if (n->depth() > kMaxConditionDepth) {
    throw Refusal{"condition is nested too deeply: more than " + std::to_string(kMaxConditionDepth) + " levels"};
  }
  return n;
}

// Builds what production `p` makes of its right-hand side values.
Value reduce(int p, std::vector<Value>& v) {
  using D = DetectionCondition;
  switch (p) {
    case 2: return {{}, checked(D::binary(v[0].node, v[2].node, ConditionOperator::Pipe))};
    case 4: return {{}, checked(D::binary(v[0].node, v[2].node, ConditionOperator::Or))};
    case 6: return {{}, checked(D::binary(v[0].node, v[2].node, ConditionOperator::And))};
    case 8: return {{}, checked(D::negation(v[1].node))};
    case 10: return {{}, D::all_of_them()};
    case 11: return {{}, D::count_of_them(read_count(v[0].text))};
    case 12: return {{}, D::all_of(Wildcard::from_identifier(v[2].text))};
    case 13: return {{}, D::count_of(read_count(v[0].text), Wildcard::from_identifier(v[2].text))};
    case 15:
      if (v[0].text.find('*') != std::string::npos) throw Refusal{"identifier can not be a wildcard: " + v[0].text};
      return {{}, D::identifier(v[0].text)};
    case 16: return std::move(v[1]);
    default: return std::move(v[0]);  // unit productions pass their operand through
  }
}

std::string_view display(Terminal t) {
  switch (t) {
    case Terminal::LParen: return "\"(\"";
    case Terminal::RParen: return "\")\"";
    case Terminal::All: return "\"all\"";
    case Terminal::And: return "\"and\"";
    case Terminal::Not: return "\"not\"";
    case Terminal::Of: return "\"of\"";
    case Terminal::Or: return "\"or\"";
    case Terminal::Them: return "\"them\"";
    case Terminal::Pipe: return "\"|\"";
    case Terminal::Ident: return R"(r#"\\*?[a-z0-9_]+\\*?"#)";
    case Terminal::End: return "EOF";
  }
  return {};
}

std::string expected_list(const std::vector<Terminal>& expected) {
  if (expected.empty()) return {};
  std::string out = "\nExpected one of " + std::string(display(expected[0]));
  for (std::size_t i = 1; i < expected.size(); ++i) {
    out += (i + 1 == expected.size() ? " or " : ", ") + std::string(display(expected[i]));
  }
  return out;
}

}  // namespace

std::string ConditionParseError::to_string() const {
  struct Visit {
    std::string operator()(const InvalidToken& e) const { return "Invalid token at " + std::to_string(e.position); }
    std::string operator()(const UnrecognizedEof& e) const {
      return "Unrecognized EOF found at " + std::to_string(e.location) + expected_list(e.expected);
    }
    std::string operator()(const UnrecognizedToken& e) const {
      return "Unrecognized token `" + e.token + "` found at " + std::to_string(e.start) + ":" + std::to_string(e.end) +
             expected_list(e.expected);
    }
    std::string operator()(const Refused& e) const { return e.text; }
  };
  return std::visit(Visit{}, error);
}

std::size_t condition_parser_states() { return tables().action.size(); }

Expected<ConditionNode, ConditionParseError> parse_condition(std::string_view text) {
  const Tables& t = tables();
  std::vector<int> states{0};
  std::vector<Value> values;
  std::size_t pos = 0, last_end = 0;
  auto fetch = [&]() -> std::variant<Token, std::size_t> { return lex(text, pos); };
  auto look = fetch();
  try {
    for (;;) {
      if (const auto* bad = std::get_if<std::size_t>(&look)) {
        return ConditionParseError{ConditionParseError::InvalidToken{*bad}};
      }
      const Token tok = std::get<Token>(look);
      const Action& a = t.action[static_cast<std::size_t>(states.back())][static_cast<std::size_t>(tok.terminal)];
      switch (a.act) {
        case Act::Shift:
          states.push_back(a.target);
          values.push_back({std::string(text.substr(tok.start, tok.end - tok.start)), nullptr});
          last_end = tok.end;
          look = fetch();
          break;
        case Act::Reduce: {
          const Production& p = productions()[static_cast<std::size_t>(a.target)];
          std::vector<Value> rhs(std::make_move_iterator(values.end() - static_cast<std::ptrdiff_t>(p.rhs.size())),
                                 std::make_move_iterator(values.end()));
          values.resize(values.size() - p.rhs.size());
          states.resize(states.size() - p.rhs.size());
          values.push_back(reduce(a.target, rhs));
          states.push_back(t.go[static_cast<std::size_t>(states.back())][static_cast<std::size_t>(p.lhs)]);
          break;
        }
        case Act::Accept:
          return std::move(values.back().node);
        case Act::Error:
          if (tok.terminal == Terminal::End) {
            return ConditionParseError{ConditionParseError::UnrecognizedEof{last_end, expected_from(states)}};
          }
          return ConditionParseError{ConditionParseError::UnrecognizedToken{
              std::string(text.substr(tok.start, tok.end - tok.start)), tok.start, tok.end, expected_from(states)}};
      }
    }
  } catch (const Refusal& r) {
    return ConditionParseError{ConditionParseError::Refused{r.text}};
  }
}

}  // namespace zoral::sigma
