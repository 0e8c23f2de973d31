#include "proto/filter/querystring.h"

#include <re2/re2.h>

#include <algorithm>
#include <initializer_list>

#include "proto/filter/lexer.h"
#include "proto/filter/unicode.h"

namespace filter::querystring {

std::string NestingError() { return "expression nests deeper than " + std::to_string(kMaxNesting) + " levels"; }

ParserOption WithOptions(std::optional<Options> options) {
  return [options](ParseContext& ctx) { ctx.SetOptions(options); };
}

Result<std::shared_ptr<WildcardCondition>> MustNewWildcardCondition(std::string_view pattern, const Options* options) {
  std::string p = options && options->LowerCaseWildcard ? ToLower(pattern) : std::string(pattern);
  auto glob = Glob::Compile(p);
  if (!glob) return glob.error();
  return std::make_shared<WildcardCondition>(std::move(*glob));
}

Result<std::shared_ptr<NumberRangeCondition>> MustNewNumberRangeCondition(const std::optional<std::string>& start,
                                                                         const std::optional<std::string>& end,
                                                                         bool include_start, bool include_end) {
  auto c = std::make_shared<NumberRangeCondition>();
  if (start) {
    auto v = ParseInt64(*start);
    if (!v) return v.error();
    c->Start = *v;
  }
  if (end) {
    auto v = ParseInt64(*end);
    if (!v) return v.error();
    c->End = *v;
  }
  c->IncludeStart = include_start;
  c->IncludeEnd = include_end;
  return c;
}

namespace {

using T = TokenType;

// A parse ends at the first failure: a syntax error, or an abort that the
// lexer or an action raises (reported as "parse error: ...").
struct Failure {
  std::string message;
};

class Parser {
 public:
  Parser(std::string_view text, const ParseContext& ctx) : lexer_(text), ctx_(ctx) {}

  ConditionPtr Query() {
    // Side-by-side clauses join by AND, grouping to the right: one chain.
    std::vector<Built> clauses;
    clauses.push_back(Clause());
    for (;;) {
      const Token& t = Peek();
      if (t.type == T::kEnd) break;
      if (!IsClauseStart(t.type)) Unexpected(t, {});
      clauses.push_back(Clause());
    }
    if (clauses.size() == 1) return clauses.front().c;
    return Chain(T::tAND, std::move(clauses)).c;
  }

 private:
  // A condition with the depth of its tree, which the nesting limit bounds so
  // that every later walk of the tree stays shallow.
  struct Built {
    ConditionPtr c;
    size_t depth = 1;
  };

  static Built Checked(ConditionPtr c, size_t depth) {
    if (depth > kMaxNesting) throw Failure{"parse error: " + NestingError()};
    return {std::move(c), depth};
  }

  // One n-ary node over `operands`, which come in their written order.
  static Built Chain(T op, std::vector<Built> operands) {
    size_t depth = 0;
    std::vector<ConditionPtr> list;
    list.reserve(operands.size());
    for (Built& b : operands) {
      depth = std::max(depth, b.depth);
      list.push_back(std::move(b.c));
    }
    if (op == T::tAND) return Checked(std::make_shared<AndCondition>(std::move(list)), depth + 1);
    return Checked(std::make_shared<OrCondition>(std::move(list)), depth + 1);
  }

  static bool IsClauseStart(T t) {
    return t == T::tSTRING || t == T::tNUMBER || t == T::tNOT || t == T::tLEFTBRACKET || t == T::tPLUS ||
           t == T::tMINUS;
  }
  static bool IsNumberStart(T t) { return t == T::tNUMBER || t == T::tMINUS; }

  const Token& Peek() {
    if (!have_) {
      auto t = lexer_.Next();
      if (!t) throw Failure{"parse error: " + t.error().message()};
      la_ = std::move(*t);
      have_ = true;
    }
    return la_;
  }

  Token Take() {
    Peek();
    have_ = false;
    return std::move(la_);
  }

  [[noreturn]] void Unexpected(const Token& t, std::initializer_list<T> expected) {
    std::string msg = std::string("syntax error: unexpected ") + TokenName(t.type);
    const char* sep = ", expecting ";
    for (T e : expected) {
      msg += sep;
      msg += TokenName(e);
      sep = " or ";
    }
    throw Failure{msg};
  }

  template <class V>
  static V Must(Result<V> r) {
    if (!r) throw Failure{"parse error: " + r.error().message()};
    return std::move(*r);
  }

  Built Clause() {
    const Token& t = Peek();
    if (t.type == T::tPLUS || t.type == T::tMINUS) {
      bool negate = Take().type == T::tMINUS;
      const Token& n = Peek();
      if (n.type != T::tSTRING && n.type != T::tNUMBER) Unexpected(n, {T::tSTRING, T::tNUMBER});
      ConditionPtr term = Term();
      if (negate) return Checked(std::make_shared<NotCondition>(term), 2);
      return {term, 1};
    }
    if (!IsClauseStart(t.type)) Unexpected(t, {});
    return BoolExpr();
  }

  // unary (AND|OR unary)*, grouped to the right: «a AND b OR c AND d» is
  // AND(a, OR(b, AND(c, d))). Runs of one operator become one chain.
  Built BoolExpr() {
    std::vector<Built> units;
    std::vector<T> ops;
    units.push_back(Unary());
    for (T op = Peek().type; op == T::tAND || op == T::tOR; op = Peek().type) {
      Take();
      ops.push_back(op);
      units.push_back(Unary());
    }
    // From the right: `run` holds the operands of the chain being built, last first.
    std::vector<Built> run{std::move(units.back())};
    T run_op = T::kEnd;
    for (size_t i = ops.size(); i-- > 0;) {
      if (run_op != T::kEnd && ops[i] != run_op) {
        std::reverse(run.begin(), run.end());
        Built chain = Chain(run_op, std::move(run));
        run.clear();
        run.push_back(std::move(chain));
      }
      run_op = ops[i];
      run.push_back(std::move(units[i]));
    }
    if (run.size() == 1) return std::move(run.front());
    std::reverse(run.begin(), run.end());
    return Chain(run_op, std::move(run));
  }

  Built Unary() {
    size_t nots = 0;
    while (Peek().type == T::tNOT) {
      Take();
      if (++nots > kMaxNesting) throw Failure{"parse error: " + NestingError()};
    }
    Built inner;
    const Token& t = Peek();
    switch (t.type) {
      case T::tLEFTBRACKET: {
        Take();
        if (++open_ > kMaxNesting) throw Failure{"parse error: " + NestingError()};
        inner = BoolExpr();
        const Token& close = Peek();
        if (close.type != T::tRIGHTBRACKET) Unexpected(close, {T::tRIGHTBRACKET});
        Take();
        --open_;
        break;
      }
      case T::tSTRING:
      case T::tNUMBER:
        inner = {Term(), 1};
        break;
      default:
        Unexpected(t, {T::tSTRING, T::tNUMBER, T::tNOT, T::tLEFTBRACKET});
    }
    for (size_t k = 0; k < nots; ++k) inner = Checked(std::make_shared<NotCondition>(inner.c), inner.depth + 1);
    return inner;
  }

  // Called with a tSTRING or tNUMBER ahead.
  ConditionPtr Term() {
    Token first = Take();
    if (first.type == T::tNUMBER) {
      // A bare number is compared as text; the next token is not needed.
      return std::make_shared<MatchCondition>(first.text);
    }
    T next = Peek().type;
    if (next == T::tCOLON) {
      Take();
      return AfterColon(first.text);
    }
    if (next == T::tGREATER || next == T::tLESS) {
      Take();
      return Comparison(first.text, next == T::tGREATER);
    }
    return Classify(first.text, "");
  }

  std::string SignedNumber() {
    Token t = Take();
    if (t.type == T::tNUMBER) return t.text;
    const Token& n = Peek();
    if (n.type != T::tNUMBER) Unexpected(n, {T::tNUMBER});
    return "-" + Take().text;
  }

  ConditionPtr AfterColon(const std::string& field) {
    const Token& t = Peek();
    switch (t.type) {
      case T::tSTRING:
      case T::tPHRASE:
        return Classify(Take().text, field);
      case T::tNUMBER:
      case T::tMINUS: {
        std::string n = SignedNumber();
        return NumberRange(field, n, n, true, true);
      }
      case T::tGREATER:
      case T::tLESS: {
        bool greater = Take().type == T::tGREATER;
        return ColonComparison(field, greater);
      }
      case T::tLEFTRANGE:
        Take();
        return Range(field);
      default:
        Unexpected(t, {});
    }
  }

  // field > n, field >= n, field < n, field <= n
  ConditionPtr Comparison(const std::string& field, bool greater) {
    bool inclusive = false;
    if (Peek().type == T::tEQUAL) {
      Take();
      inclusive = true;
      if (!IsNumberStart(Peek().type)) Unexpected(Peek(), {T::tNUMBER, T::tMINUS});
    } else if (!IsNumberStart(Peek().type)) {
      Unexpected(Peek(), {T::tNUMBER, T::tMINUS, T::tEQUAL});
    }
    std::string n = SignedNumber();
    return OneSided(field, greater, inclusive, n, false);
  }

  // field:>x, field:>=x, field:<x, field:<=x with a number or a phrase
  ConditionPtr ColonComparison(const std::string& field, bool greater) {
    bool inclusive = false;
    if (Peek().type == T::tEQUAL) {
      Take();
      inclusive = true;
      T t = Peek().type;
      if (t != T::tPHRASE && !IsNumberStart(t)) Unexpected(Peek(), {T::tPHRASE, T::tNUMBER, T::tMINUS});
    } else {
      T t = Peek().type;
      if (t != T::tPHRASE && !IsNumberStart(t)) Unexpected(Peek(), {T::tPHRASE, T::tNUMBER, T::tMINUS, T::tEQUAL});
    }
    if (Peek().type == T::tPHRASE) return OneSided(field, greater, inclusive, Take().text, true);
    std::string n = SignedNumber();
    return OneSided(field, greater, inclusive, n, false);
  }

  ConditionPtr OneSided(const std::string& field, bool greater, bool inclusive, const std::string& bound, bool time) {
    std::optional<std::string> start, end;
    (greater ? start : end) = bound;
    bool inc_start = greater && inclusive, inc_end = !greater && inclusive;
    if (time) return TimeRange(field, start, end, inc_start, inc_end);
    return NumberRange(field, start, end, inc_start, inc_end);
  }

  // field:[a TO b] after the "["
  ConditionPtr Range(const std::string& field) {
    T t = Peek().type;
    if (t == T::tPHRASE) {
      std::string a = Take().text;
      if (Peek().type != T::tTO) Unexpected(Peek(), {T::tTO});
      Take();
      if (Peek().type != T::tPHRASE) Unexpected(Peek(), {T::tPHRASE});
      std::string b = Take().text;
      if (Peek().type != T::tRIGHTRANGE) Unexpected(Peek(), {T::tRIGHTRANGE});
      Take();
      return TimeRange(field, a, b, true, true);
    }
    if (!IsNumberStart(t)) Unexpected(Peek(), {T::tPHRASE, T::tNUMBER, T::tMINUS});
    std::string a = SignedNumber();
    if (Peek().type != T::tTO) Unexpected(Peek(), {T::tTO});
    Take();
    if (!IsNumberStart(Peek().type)) Unexpected(Peek(), {T::tNUMBER, T::tMINUS});
    std::string b = SignedNumber();
    if (Peek().type != T::tRIGHTRANGE) Unexpected(Peek(), {T::tRIGHTRANGE});
    Take();
    return NumberRange(field, a, b, true, true);
  }

  ConditionPtr NumberRange(const std::string& field, const std::optional<std::string>& start,
                           const std::optional<std::string>& end, bool inc_start, bool inc_end) {
    auto c = Must(MustNewNumberRangeCondition(start, end, inc_start, inc_end));
    c->SetField(field);
    return c;
  }

  ConditionPtr TimeRange(const std::string& field, const std::optional<std::string>& start,
                         const std::optional<std::string>& end, bool inc_start, bool inc_end) {
    auto c = std::make_shared<TimeRangeCondition>();
    c->Start = start;
    c->End = end;
    c->IncludeStart = inc_start;
    c->IncludeEnd = inc_end;
    c->SetField(field);
    return c;
  }

  // A word or phrase used as a value: a regular expression between slashes, a
  // glob when it holds a wildcard, otherwise a literal.
  ConditionPtr Classify(std::string_view text, const std::string& field) {
    if (!text.empty() && text.front() == '"' && text.back() == '"') {
      text.remove_prefix(1);
      if (!text.empty()) text.remove_suffix(1);
    }
    std::shared_ptr<FieldableCondition> c;
    if (!text.empty() && text.front() == '/' && text.back() == '/') {
      text.remove_prefix(1);
      if (!text.empty()) text.remove_suffix(1);
      RE2::Options opts;
      opts.set_log_errors(false);
      auto re = std::make_shared<RE2>(re2::StringPiece(text.data(), text.size()), opts);
      if (!re->ok()) throw Failure{"parse error: " + re->error()};
      c = std::make_shared<RegexpCondition>(std::move(re));
    } else if (LooksLikeGlob(text)) {
      c = Must(MustNewWildcardCondition(text, ctx_.GetOptions()));
    } else {
      c = std::make_shared<MatchCondition>(std::string(text));
    }
    c->SetField(field);
    return c;
  }

  static bool LooksLikeGlob(std::string_view text) {
    static const RE2 kGlob(R"(\[[-!\w]+]|\*|\?)");
    return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), kGlob);
  }

  Lexer lexer_;
  const ParseContext& ctx_;
  Token la_;
  bool have_ = false;
  size_t open_ = 0;  // parentheses open at the current token
};

}  // namespace

Result<ConditionPtr> Parse(std::string_view query, const std::vector<ParserOption>& options) {
  if (query.empty()) return ConditionPtr();
  ParseContext ctx;
  for (const auto& o : options) o(ctx);
  Parser parser(query, ctx);
  try {
    return parser.Query();
  } catch (const Failure& f) {
    return Error(f.message);
  }
}

}  // namespace filter::querystring
