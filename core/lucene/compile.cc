#include "core/lucene/compile.h"

#include <re2/re2.h>

#include <charconv>
#include <cstdlib>
#include <limits>

#include "core/error/debug_text.h"
#include "core/lucene/dyn_value.h"
#include "core/records/unicode_lower.h"
#include "core/regex/unicode_classes.h"

namespace zoral::lucene {
namespace {

using nlohmann::json;

std::optional<JsonNumber> number_of(const json& j) {
  JsonNumber n;
  if (j.is_number_unsigned()) {
    n.kind = JsonNumber::Kind::Unsigned;
    n.u = j.get<uint64_t>();
  } else if (j.is_number_integer()) {
    // A JSON reader keeps every integer that is not negative as unsigned; a value built in
    // code may hold one as signed, which must compare the same.
    int64_t v = j.get<int64_t>();
    if (v >= 0) {
      n.kind = JsonNumber::Kind::Unsigned;
      n.u = static_cast<uint64_t>(v);
    } else {
      n.kind = JsonNumber::Kind::Signed;
      n.i = v;
    }
  } else if (j.is_number_float()) {
    n.kind = JsonNumber::Kind::Double;
    n.d = j.get<double>();
  } else {
    return std::nullopt;
  }
  return n;
}

bool same_number(const JsonNumber& a, const JsonNumber& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case JsonNumber::Kind::Unsigned: return a.u == b.u;
    case JsonNumber::Kind::Signed: return a.i == b.i;
    case JsonNumber::Kind::Double: return a.d == b.d;
  }
  return false;
}

std::string lowered(std::string_view s) { return types::lower_each_char(s); }

bool test_leaf(const QueryCexpr& q, const json& leaf) {
  if (const auto* r = std::get_if<RegexCexpr>(&q)) {
    return leaf.is_string() && re2::RE2::FullMatch(leaf.get_ref<const std::string&>(), *r->regex);
  }
  if (const auto* t = std::get_if<SingleTermCexpr>(&q)) {
    bool text = leaf.is_string() && re2::RE2::PartialMatch(leaf.get_ref<const std::string&>(), *t->pattern);
    bool number = false;
    if (t->numeric_pattern) {
      if (std::optional<JsonNumber> n = number_of(leaf)) number = same_number(*n, *t->numeric_pattern);
    }
    return text || number;
  }
  return leaf.is_string() && std::get<PhraseCexpr>(q).matches(leaf.get_ref<const std::string&>());
}

bool test_query(const QueryCexpr& q, const DynValue& v) {
  const json* j = v.json();
  return j != nullptr && test_leaf(q, *j);  // a provider is no text and no number
}

// Every leaf of the value, lists element by element and maps value by value, to any depth;
// walked without recursion so deep values cannot exhaust the stack.
bool any_leaf(const QueryCexpr& q, const json& root) {
  std::vector<const json*> todo{&root};
  while (!todo.empty()) {
    const json* at = todo.back();
    todo.pop_back();
    if (at->is_array() || at->is_object()) {
      for (auto it = at->rbegin(); it != at->rend(); ++it) todo.push_back(&*it);
    } else if (test_leaf(q, *at)) {
      return true;
    }
  }
  return false;
}

std::string list_debug(const std::vector<std::unique_ptr<Cexpr>>& list) {
  std::string out = "[";
  for (size_t i = 0; i < list.size(); ++i) out += (i ? ", " : "") + list[i]->debug();
  return out + "]";
}

// A backslash makes the next character literal and goes; a lone one at the end is dropped.
std::string unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\') {
      if (i + 1 < s.size()) out += s[++i];
    } else {
      out += s[i];
    }
  }
  return out;
}

std::variant<std::shared_ptr<const re2::RE2>, CompileError> build_regex(const std::string& pattern) {
  std::shared_ptr<const re2::RE2> re = regex::compile(pattern);
  if (!re->ok()) return CompileError{re->error()};
  return re;
}

}  // namespace

std::optional<JsonNumber> JsonNumber::parse(std::string_view s) {
  size_t i = 0;
  bool negative = i < s.size() && s[i] == '-';
  if (negative) ++i;
  auto digits = [&] {
    size_t from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i - from;
  };
  if (i >= s.size()) return std::nullopt;
  if (s[i] == '0') ++i;
  else if (digits() == 0) return std::nullopt;
  bool integral = true;
  if (i < s.size() && s[i] == '.') {
    ++i;
    integral = false;
    if (digits() == 0) return std::nullopt;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    integral = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  JsonNumber n;
  const char* begin = s.data() + (negative ? 1 : 0);
  const char* end = s.data() + s.size();
  if (integral) {
    uint64_t magnitude = 0;
    auto [p, ec] = std::from_chars(begin, end, magnitude);
    if (ec == std::errc() && p == end) {
      if (!negative) {
        n.kind = Kind::Unsigned;
        n.u = magnitude;
        return n;
      }
      // -0 and integers below the signed range are doubles, as a JSON reader keeps them.
      if (magnitude != 0 && magnitude <= uint64_t{1} << 63) {
        n.kind = Kind::Signed;
        n.i = magnitude == uint64_t{1} << 63 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
        return n;
      }
    }
  }
  n.kind = Kind::Double;
  n.d = std::strtod(std::string(s).c_str(), nullptr);
  return n;
}

std::string ComplexCexpr::debug() const {
  return "ComplexCexpr { must: " + list_debug(must) + ", must_not: " + list_debug(must_not) +
         ", should: " + list_debug(should) + " }";
}

bool ComplexCexpr::exec(const DynValue& value) const {
  if (must.empty() && must_not.empty() && should.empty()) return false;
  for (const auto& m : must)
    if (!m->exec(value)) return false;
  for (const auto& m : must_not)
    if (m->exec(value)) return false;
  if (!must.empty() || should.empty()) return true;
  for (const auto& m : should)
    if (m->exec(value)) return true;
  return false;
}

bool PhraseCexpr::exec(const DynValue& value) const {
  std::optional<std::string_view> text = value.as_str();
  return text && matches(*text);
}

bool PhraseCexpr::matches(std::string_view text) const {
  return lowered(text).find(lowered(phrase)) != std::string::npos;
}

std::string UnitCexpr::debug() const {
  std::string q;
  if (const auto* r = std::get_if<RegexCexpr>(&query)) {
    q = "Regex(RegexCexpr { regex: " + debug_quote(r->regex->pattern()) + " })";
  } else if (const auto* t = std::get_if<SingleTermCexpr>(&query)) {
    std::string number = "None";
    if (t->numeric_pattern) {
      const JsonNumber& n = *t->numeric_pattern;
      number = "Some(" + (n.kind == JsonNumber::Kind::Unsigned ? std::to_string(n.u)
                          : n.kind == JsonNumber::Kind::Signed ? std::to_string(n.i)
                                                               : std::to_string(n.d)) + ")";
    }
    q = "SingleTerm(SingleTermCexpr { pattern: " + debug_quote(t->pattern->pattern()) + ", numeric_pattern: " + number +
        " })";
  } else {
    q = "Phrase(PhraseCexpr { phrase: " + debug_quote(std::get<PhraseCexpr>(query).phrase) + " })";
  }
  return "UnitCexpr { field: " + (field ? "Some(" + debug_quote(*field) + ")" : std::string("None")) + ", query: " + q + " }";
}

bool UnitCexpr::exec(const DynValue& value) const {
  if (field) {
    if (const json* j = value.json()) {
      const json* found = json_pointer(*j, *field);
      // A list or a map found there is not searched.
      return found != nullptr && !found->is_structured() && test_leaf(query, *found);
    }
    std::optional<DynValue> found = value.pointer(*field);
    return found && test_query(query, *found);
  }
  const json* j = value.json();
  return j != nullptr && any_leaf(query, *j);
}

std::string word_pattern(std::string_view word) {
  std::vector<std::string> pieces;
  std::string literal;
  auto flush = [&] {
    pieces.push_back(re2::RE2::QuoteMeta(unescape(literal)));
    literal.clear();
  };
  for (char c : word) {
    if (c == '*' || c == '?') {
      size_t backslashes = 0;
      while (backslashes < literal.size() && literal[literal.size() - 1 - backslashes] == '\\') ++backslashes;
      if (backslashes % 2 == 1) {
        literal += c;
        continue;
      }
      flush();
      pieces.push_back(c == '*' ? ".*?" : ".");
      continue;
    }
    literal += c;
  }
  if (!literal.empty()) flush();
  std::string out = "(?i)";
  for (const std::string& p : pieces) out += p;
  return out;
}

std::string regex_pattern(std::string_view text) {
  // A backslash-escaped slash is a plain slash; an escaped backslash before a slash stays.
  std::string out;
  size_t run = 0;
  for (char c : text) {
    if (c == '\\') {
      ++run;
      continue;
    }
    size_t keep = (c == '/' && run % 2 == 1) ? run - 1 : run;
    out.append(keep, '\\');
    run = 0;
    out += c;
  }
  out.append(run, '\\');
  return out;
}

std::variant<std::unique_ptr<Cexpr>, CompileError> compile_expression(const AstNode& node) {
  if (const AstComplex* c = node.complex()) {
    auto compiled = compile_compound(*c);
    if (auto* e = std::get_if<CompileError>(&compiled)) return std::move(*e);
    return std::unique_ptr<Cexpr>(std::move(std::get<std::unique_ptr<ComplexCexpr>>(compiled)));
  }
  const AstUnit& u = *node.unit();
  auto out = std::make_unique<UnitCexpr>();
  if (u.field) {
    std::string pointer = "/" + *u.field;
    for (char& c : pointer)
      if (c == '.') c = '/';
    out->field = std::move(pointer);
  }
  switch (u.query.kind) {
    case AstQuery::Kind::Regex: {
      auto re = build_regex(regex_pattern(u.query.text));
      if (auto* e = std::get_if<CompileError>(&re)) return std::move(*e);
      out->query = RegexCexpr{std::get<0>(std::move(re))};
      break;
    }
    case AstQuery::Kind::Word: {
      auto re = build_regex(word_pattern(u.query.text));
      if (auto* e = std::get_if<CompileError>(&re)) return std::move(*e);
      out->query = SingleTermCexpr{std::get<0>(std::move(re)), JsonNumber::parse(u.query.text)};
      break;
    }
    case AstQuery::Kind::Phrase: out->query = PhraseCexpr{u.query.text}; break;
  }
  return std::unique_ptr<Cexpr>(std::move(out));
}

std::variant<std::unique_ptr<ComplexCexpr>, CompileError> compile_compound(const AstComplex& node) {
  auto out = std::make_unique<ComplexCexpr>();
  for (auto [from, into] : {std::pair{&node.must, &out->must}, std::pair{&node.must_not, &out->must_not},
                            std::pair{&node.should, &out->should}}) {
    for (const AstNode& n : *from) {
      auto compiled = compile_expression(n);
      if (auto* e = std::get_if<CompileError>(&compiled)) return std::move(*e);
      into->push_back(std::get<std::unique_ptr<Cexpr>>(std::move(compiled)));
    }
  }
  return out;
}

CompiledFilter compile_filter(std::string_view text) {
  auto parsed = parse_query(text, QueryRule::root_expr);
  if (auto* e = std::get_if<ParseError>(&parsed)) {
    return LuceneError{LuceneError::Kind::ParseError, format_parse_error(text, *e)};
  }
  const auto& top = std::get<std::vector<MatchNode>>(parsed);
  if (top.empty()) return LuceneError{LuceneError::Kind::AstRootFailed, "Failed to get AST root"};
  AstResult tree = build_node(top.front(), text, false);
  if (auto* e = std::get_if<AstError>(&tree)) return LuceneError{LuceneError::Kind::AstError, e->text()};
  const AstComplex* root = std::get<AstNode>(tree).complex();
  if (root == nullptr) {
    return LuceneError{LuceneError::Kind::AstError, AstError{AstError::Kind::IncorrectRootExpression, {}, {}}.text()};
  }
  auto compiled = compile_compound(*root);
  if (auto* e = std::get_if<CompileError>(&compiled)) return LuceneError{LuceneError::Kind::CompileError, e->text()};
  return std::get<std::unique_ptr<ComplexCexpr>>(std::move(compiled));
}

}  // namespace zoral::lucene
