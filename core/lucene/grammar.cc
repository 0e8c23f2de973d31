#include "core/lucene/grammar.h"

#include <algorithm>
#include <fmt/format.h>

namespace zoral::lucene {
namespace {

using R = QueryRule;

constexpr std::string_view kRuleNames[] = {
    "EOI",       "root_expr",  "empty_op",         "and_op",     "or_op",     "not_op",
    "must_op",   "must_not_op", "expr",            "single_expr", "single_expr_inner", "paren_expr",
    "unit_expr", "field",      "field_ident_char", "query",      "regex",     "term",
    "phrase",    "word",       "char",             "require_escape_seqs", "WHITESPACE"};

// One Unicode scalar value at `pos`; a byte that does not start valid UTF-8 counts as one
// character of its own, so any input can be walked.
struct Decoded {
  char32_t c;
  size_t len;
};
Decoded decode(std::string_view s, size_t pos) {
  auto b = static_cast<unsigned char>(s[pos]);
  size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || pos + len > s.size()) return {0xFFFD, 1};
  char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t i = 1; i < len; ++i) {
    auto cont = static_cast<unsigned char>(s[pos + i]);
    if ((cont >> 6) != 0x2) return {0xFFFD, 1};
    c = (c << 6) | (cont & 0x3F);
  }
  return {c, len};
}

bool is_space_separator(char32_t c) {
  return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The matching machine: the state and combinators of a parsing expression grammar with
// rule modes, node recording and furthest-failure tracking. Each combinator leaves the
// position where it found it when it fails.
class Parser {
 public:
  explicit Parser(std::string_view in) : in_(in) {}

  std::variant<std::vector<MatchNode>, ParseError> run(R start) {
    bool ok = call(start);
    if (too_deep_) {
      ParseError e;
      e.pos = deep_pos_;
      e.custom = fmt::format("groups nest deeper than {} levels", kMaxGroupDepth);
      return e;
    }
    if (!ok) {
      ParseError e;
      e.pos = attempt_pos_;
      e.positives = sorted(pos_attempts_);
      e.negatives = sorted(neg_attempts_);
      return e;
    }
    size_t i = 0;
    std::vector<MatchNode> top;
    while (i < queue_.size()) top.push_back(build(i));
    return top;
  }

 private:
  enum class Atomicity { Atomic, CompoundAtomic, NonAtomic };
  enum class Lookahead { None, Positive, Negative };
  struct Token {
    bool start;
    R rule;
    size_t pos;
    size_t pair;  // the index of the matching start or end token
  };

  static std::vector<R> sorted(std::vector<R> v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
  }

  MatchNode build(size_t& i) {
    const Token& s = queue_[i];
    size_t end_index = s.pair;
    MatchNode node{s.rule, s.pos, queue_[end_index].pos, {}};
    ++i;
    while (i < end_index) node.children.push_back(build(i));
    i = end_index + 1;
    return node;
  }

  size_t attempts_at(size_t pos) const {
    return attempt_pos_ == pos ? pos_attempts_.size() + neg_attempts_.size() : 0;
  }

  // Keeps the furthest failure: a rule that made progress through exactly one deeper failure
  // leaves that one reported; otherwise the rule stands for what failed inside it.
  void track(R rule, size_t pos, size_t pos_index, size_t neg_index, size_t prev_attempts) {
    if (atomicity_ == Atomicity::Atomic) return;
    size_t curr = attempts_at(pos);
    if (curr > prev_attempts && curr - prev_attempts == 1) return;
    if (pos == attempt_pos_) {
      pos_attempts_.resize(std::min(pos_attempts_.size(), pos_index));
      neg_attempts_.resize(std::min(neg_attempts_.size(), neg_index));
    }
    if (pos > attempt_pos_) {
      pos_attempts_.clear();
      neg_attempts_.clear();
      attempt_pos_ = pos;
    }
    if (pos == attempt_pos_) (lookahead_ != Lookahead::Negative ? pos_attempts_ : neg_attempts_).push_back(rule);
  }

  template <class F>
  bool rule(R r, F&& body) {
    if (too_deep_) return false;
    size_t actual = pos_;
    size_t index = queue_.size();
    size_t pos_index = 0, neg_index = 0;
    if (actual == attempt_pos_) {
      pos_index = pos_attempts_.size();
      neg_index = neg_attempts_.size();
    }
    bool records = lookahead_ == Lookahead::None && atomicity_ != Atomicity::Atomic;
    if (records) queue_.push_back({true, r, actual, 0});
    size_t prev_attempts = attempts_at(actual);
    bool ok = body();
    if (ok) {
      if (lookahead_ == Lookahead::Negative) track(r, actual, pos_index, neg_index, prev_attempts);
      if (records) {
        queue_[index].pair = queue_.size();
        queue_.push_back({false, r, pos_, index});
      }
      return true;
    }
    if (lookahead_ != Lookahead::Negative) track(r, actual, pos_index, neg_index, prev_attempts);
    if (records) queue_.resize(index);
    return false;
  }

  template <class F>
  bool sequence(F&& body) {
    size_t pos = pos_;
    size_t len = queue_.size();
    if (body()) return true;
    pos_ = pos;
    queue_.resize(len);
    return false;
  }

  template <class F>
  bool atomic(Atomicity mode, F&& body) {
    Atomicity saved = atomicity_;
    atomicity_ = mode;
    bool ok = body();
    atomicity_ = saved;
    return ok;
  }

  template <class F>
  bool optional(F&& body) {
    (void)body();
    return true;
  }

  template <class F>
  bool repeat(F&& body) {
    while (body()) {
    }
    return true;
  }

  // One or more, with implicit whitespace before every repetition after the first.
  template <class F>
  bool one_or_more(F&& body) {
    return sequence([&] { return body() && repeat([&] { return sequence([&] { return skip() && body(); }); }); });
  }
  template <class F>
  bool zero_or_more(F&& body) {
    return sequence([&] { return optional([&] { return one_or_more_tail(body); }); });
  }
  template <class F>
  bool one_or_more_tail(F&& body) {
    return body() && repeat([&] { return sequence([&] { return skip() && body(); }); });
  }

  template <class F>
  bool not_followed_by(F&& body) {
    Lookahead saved = lookahead_;
    lookahead_ = saved == Lookahead::Negative ? Lookahead::Positive : Lookahead::Negative;
    size_t pos = pos_;
    bool ok = body();
    pos_ = pos;
    lookahead_ = saved;
    return !ok;
  }

  bool literal(std::string_view s) {
    if (in_.substr(pos_, s.size()) != s) return false;
    pos_ += s.size();
    return true;
  }
  template <class Pred>
  bool char_if(Pred&& pred) {
    if (pos_ >= in_.size()) return false;
    Decoded d = decode(in_, pos_);
    if (!pred(d.c)) return false;
    pos_ += d.len;
    return true;
  }
  bool range(char32_t lo, char32_t hi) {
    return char_if([&](char32_t c) { return c >= lo && c <= hi; });
  }
  bool any() {
    return char_if([](char32_t) { return true; });
  }

  // Implicit whitespace: only while the mode is non-atomic.
  bool skip() {
    if (atomicity_ != Atomicity::NonAtomic) return true;
    return repeat([&] { return whitespace(); });
  }

  bool call(R r) {
    switch (r) {
      case R::EOI: return rule(R::EOI, [&] { return pos_ == in_.size(); });
      case R::root_expr:
        return rule(r, [&] {
          return sequence([&] { return pos_ == 0 && skip() && call(R::expr) && skip() && call(R::EOI); });
        });
      case R::empty_op: return rule(r, [] { return true; });
      case R::and_op: return rule(r, [&] { return literal("AND") || literal("&&"); });
      case R::or_op: return rule(r, [&] { return literal("OR") || literal("||"); });
      case R::not_op: return rule(r, [&] { return literal("NOT") || literal("!"); });
      case R::must_op: return rule(r, [&] { return literal("+"); });
      case R::must_not_op: return rule(r, [&] { return literal("-"); });
      case R::expr:
        return rule(r, [&] {
          return sequence([&] {
            return call(R::single_expr) && skip() && zero_or_more([&] {
                     return sequence([&] {
                       return (call(R::and_op) || call(R::or_op) || call(R::empty_op)) && skip() &&
                              call(R::single_expr);
                     });
                   });
          });
        });
      case R::single_expr:
        return rule(r, [&] {
          return sequence([&] {
            return optional([&] { return call(R::not_op); }) && skip() && call(R::single_expr_inner);
          });
        });
      case R::single_expr_inner:
        return rule(r, [&] {
          return atomic(Atomicity::CompoundAtomic, [&] {
            return sequence([&] {
              return optional([&] { return call(R::must_op) || call(R::must_not_op); }) &&
                     (call(R::paren_expr) || call(R::unit_expr));
            });
          });
        });
      case R::paren_expr:
        return rule(r, [&] {
          return atomic(Atomicity::NonAtomic, [&] {
            return sequence([&] {
              if (!literal("(")) return false;
              if (depth_ == kMaxGroupDepth) {
                too_deep_ = true;
                deep_pos_ = pos_ - 1;
                return false;
              }
              ++depth_;
              bool ok = skip() && call(R::expr) && skip() && literal(")");
              --depth_;
              return ok;
            });
          });
        });
      case R::unit_expr:
        // Whitespace may follow the ":" of a field, but nothing may stand between a sign and
        // a unit without one.
        return rule(r, [&] {
          return atomic(Atomicity::NonAtomic, [&] {
            return sequence([&] {
              return optional([&] {
                       return sequence([&] { return call(R::field) && skip() && literal(":") && skip(); });
                     }) &&
                     call(R::query);
            });
          });
        });
      case R::field:
        return rule(r, [&] {
          return atomic(Atomicity::Atomic, [&] {
            return sequence([&] {
              return one_or_more([&] { return call(R::field_ident_char); }) && repeat([&] {
                       return sequence([&] {
                         return literal(".") && one_or_more([&] { return call(R::field_ident_char); });
                       });
                     });
            });
          });
        });
      case R::field_ident_char:
        return rule(r, [&] { return range('a', 'z') || range('A', 'Z') || range('0', '9') || literal("_"); });
      case R::query:
        return rule(r, [&] {
          return sequence([&] { return literal("/") && skip() && call(R::regex) && skip() && literal("/"); }) ||
                 call(R::term);
        });
      case R::regex:
        return rule(r, [&] {
          return atomic(Atomicity::Atomic, [&] {
            return one_or_more([&] {
              return literal("\\/") || sequence([&] { return not_followed_by([&] { return literal("/"); }) && any(); });
            });
          });
        });
      case R::term:
        return rule(r, [&] {
          return atomic(Atomicity::CompoundAtomic, [&] {
            return sequence([&] {
              return (sequence([&] { return literal("\"") && call(R::phrase) && literal("\""); }) || call(R::word)) &&
                     not_followed_by([&] {
                       return sequence([&] {
                         return (literal("~") || literal("^")) && one_or_more([&] { return range('0', '9'); });
                       });
                     });
            });
          });
        });
      case R::phrase:
        return rule(r, [&] {
          return atomic(Atomicity::Atomic, [&] {
            return one_or_more([&] {
              return literal("\\\"") ||
                     sequence([&] { return not_followed_by([&] { return literal("\""); }) && any(); });
            });
          });
        });
      case R::word:
        return rule(r, [&] {
          return atomic(Atomicity::Atomic, [&] { return one_or_more([&] { return call(R::char_); }); });
        });
      case R::char_:
        return rule(r, [&] {
          return sequence([&] {
                   return not_followed_by([&] { return call(R::require_escape_seqs) || whitespace(); }) && skip() &&
                          any();
                 }) ||
                 sequence([&] {
                   return not_followed_by([&] { return whitespace(); }) && skip() && literal("\\") && skip() &&
                          call(R::require_escape_seqs);
                 });
        });
      case R::require_escape_seqs:
        return rule(r, [&] {
          return char_if([](char32_t c) {
            return c == '!' || c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}' || c == '^' ||
                   c == '"' || c == '~' || c == ':' || c == '\\';
          });
        });
      case R::WHITESPACE: return whitespace();
    }
    return false;
  }

  // Silent: never a node, never reported.
  bool whitespace() {
    return atomic(Atomicity::Atomic, [&] {
      return literal("\n") || literal("\r\n") || literal("\r") || char_if(is_space_separator) || literal("\t");
    });
  }

  std::string_view in_;
  size_t pos_ = 0;
  Atomicity atomicity_ = Atomicity::NonAtomic;
  Lookahead lookahead_ = Lookahead::None;
  std::vector<Token> queue_;
  size_t attempt_pos_ = 0;
  std::vector<R> pos_attempts_, neg_attempts_;
  size_t depth_ = 0;
  bool too_deep_ = false;
  size_t deep_pos_ = 0;
};

// Line and column (both from 1, the column in characters) of a byte offset; "\r\n" counts as
// one line break.
std::pair<size_t, size_t> line_col(std::string_view s, size_t pos) {
  size_t line = 1, col = 1;
  size_t i = 0;
  while (i < pos) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
      i += (i + 1 == pos) ? 1 : 2;
      ++line;
      col = 1;
    } else if (s[i] == '\n') {
      ++i;
      ++line;
      col = 1;
    } else {
      i += decode(s, i).len;
      ++col;
    }
  }
  return {line, col};
}

// The line holding `pos`, its line feed included.
std::string_view line_of(std::string_view s, size_t pos) {
  if (s.empty()) return s;
  size_t start = pos == 0 ? 0 : s.rfind('\n', pos - 1);
  start = (start == std::string_view::npos || pos == 0) ? 0 : start + 1;
  size_t end;
  if (pos + 1 == s.size()) {
    end = s.size();
  } else {
    size_t nl = s.find('\n', pos);
    end = nl == std::string_view::npos ? s.size() : nl + 1;
  }
  return s.substr(start, end - start);
}

std::string enumerate(const std::vector<R>& rules) {
  auto name = [](R r) { return std::string(rule_name(r)); };
  if (rules.size() == 1) return name(rules[0]);
  if (rules.size() == 2) return name(rules[0]) + " or " + name(rules[1]);
  std::string out;
  for (size_t i = 0; i + 1 < rules.size(); ++i) out += (i ? ", " : "") + name(rules[i]);
  return out + ", or " + name(rules.back());
}

}  // namespace

std::string_view rule_name(QueryRule rule) { return kRuleNames[static_cast<size_t>(rule)]; }

std::variant<std::vector<MatchNode>, ParseError> parse_query(std::string_view text, QueryRule start) {
  return Parser(text).run(start);
}

std::string format_parse_error(std::string_view text, const ParseError& e) {
  auto [line, col] = line_col(text, e.pos);
  std::string_view raw = line_of(text, e.pos);
  // At a line break the break itself is shown; elsewhere line breaks are left out.
  bool at_break = e.pos < text.size() && (text[e.pos] == '\n' || text[e.pos] == '\r');
  std::string shown;
  for (char c : raw) {
    if (c == '\r') {
      if (at_break) shown += "\u240D";
    } else if (c == '\n') {
      if (at_break) shown += "\u240A";
    } else {
      shown += c;
    }
  }
  std::string underline;
  size_t taken = 0;
  for (size_t i = 0; i < shown.size() && taken + 1 < col; i += decode(shown, i).len, ++taken) {
    underline += shown[i] == '\t' ? '\t' : ' ';
  }
  underline += "^---";
  std::string message;
  if (!e.custom.empty()) message = e.custom;
  else if (!e.negatives.empty() && !e.positives.empty())
    message = "unexpected " + enumerate(e.negatives) + "; expected " + enumerate(e.positives);
  else if (!e.negatives.empty()) message = "unexpected " + enumerate(e.negatives);
  else if (!e.positives.empty()) message = "expected " + enumerate(e.positives);
  else message = "unknown parsing error";
  std::string number = std::to_string(line);
  std::string pad(number.size(), ' ');
  return fmt::format("{0}--> {1}:{2}\n{0} |\n{3} | {4}\n{0} | {5}\n{0} |\n{0} = {6}", pad, line, col, number, shown,
                     underline, message);
}

}  // namespace zoral::lucene
