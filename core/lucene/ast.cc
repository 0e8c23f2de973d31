#include "core/lucene/ast.h"

#include <fmt/format.h>

namespace zoral::lucene {
namespace {

using R = QueryRule;

AstError incorrect_in(R enclosing, R child) {
  return AstError{AstError::Kind::IncorrectRuleIn, std::string(rule_name(child)), std::string(rule_name(enclosing))};
}

AstResult build_unit(const MatchNode& node, std::string_view input) {
  AstUnit unit;
  for (const MatchNode& child : node.children) {
    if (child.rule == R::field) {
      unit.field = std::string(child.text(input));
      continue;
    }
    if (child.rule != R::query) return incorrect_in(R::unit_expr, child.rule);
    if (child.children.empty()) break;
    const MatchNode& q = child.children.front();
    if (q.rule == R::regex) {
      unit.query = {AstQuery::Kind::Regex, std::string(q.text(input))};
    } else if (q.rule == R::term) {
      if (q.children.empty()) break;
      const MatchNode& t = q.children.front();
      if (t.rule == R::phrase) unit.query = {AstQuery::Kind::Phrase, std::string(t.text(input))};
      else if (t.rule == R::word) unit.query = {AstQuery::Kind::Word, std::string(t.text(input))};
      else return incorrect_in(R::term, t.rule);
    } else {
      return incorrect_in(R::query, q.rule);
    }
    return AstNode{std::move(unit)};
  }
  return AstError{AstError::Kind::NoRule, "query", "unit_expr"};
}

void join(std::string& out, std::string_view name, const std::vector<AstNode>& list) {
  if (list.empty()) return;
  if (out.size() > 1) out += ' ';
  out += name;
  out += ":[";
  for (size_t i = 0; i < list.size(); ++i) out += (i ? ", " : "") + list[i].debug();
  out += ']';
}

}  // namespace

std::string AstNode::debug() const {
  if (const AstUnit* u = unit()) {
    std::string q = u->query.kind == AstQuery::Kind::Regex    ? "/" + u->query.text + "/"
                    : u->query.kind == AstQuery::Kind::Phrase ? "\"" + u->query.text + "\""
                                                              : u->query.text;
    return u->field ? *u->field + ":" + q : q;
  }
  const AstComplex& c = *complex();
  std::string out = "{";
  join(out, "must", c.must);
  join(out, "must_not", c.must_not);
  join(out, "should", c.should);
  return out + "}";
}

std::string AstError::text() const {
  switch (kind) {
    case Kind::IncorrectRule: return fmt::format("Incorrect rule '{}'", rule);
    case Kind::IncorrectRuleIn: return fmt::format("Incorrect rule '{}' in rule '{}'", rule, in);
    case Kind::NoRule: return fmt::format("No rule '{}' in rule '{}'", rule, in);
    case Kind::IncorrectRootExpression: break;
  }
  return "Incorrect root expression";
}

AstResult build_node(const MatchNode& node, std::string_view input, bool implicit_and) {
  switch (node.rule) {
    case R::root_expr:
    case R::paren_expr:
      if (node.children.empty()) return AstError{AstError::Kind::NoRule, "expr", std::string(rule_name(node.rule))};
      return build_node(node.children.front(), input, implicit_and);
    case R::expr: return build_compound(node, input, implicit_and);
    case R::unit_expr: return build_unit(node, input);
    default: return AstError{AstError::Kind::IncorrectRule, std::string(rule_name(node.rule)), {}};
  }
}

AstResult build_compound(const MatchNode& expr, std::string_view input, bool implicit_and) {
  std::vector<std::pair<AstNode, Occur>> clauses;
  bool pending_and = false;
  auto make_must = [](Occur& o) {
    if (o != Occur::MustNot) o = Occur::Must;
  };
  for (const MatchNode& child : expr.children) {
    bool and_like = child.rule == R::and_op || (implicit_and && child.rule == R::empty_op);
    if (and_like) {
      if (!clauses.empty()) make_must(clauses.back().second);
      pending_and = true;
      continue;
    }
    if (child.rule == R::or_op || child.rule == R::empty_op) continue;
    if (child.rule != R::single_expr) return incorrect_in(R::expr, child.rule);

    if (child.children.empty()) return AstError{AstError::Kind::NoRule, "single_expr_inner", "single_expr"};
    bool negated = false;
    const MatchNode* inner = &child.children.front();
    if (inner->rule == R::not_op) {
      negated = true;
      if (child.children.size() < 2) return AstError{AstError::Kind::NoRule, "single_expr_inner", "single_expr"};
      inner = &child.children[1];
    } else if (inner->rule != R::single_expr_inner) {
      return incorrect_in(R::single_expr, inner->rule);
    }
    if (inner->children.empty()) return AstError{AstError::Kind::NoRule, "unit_expr", "single_expr_inner"};
    Occur occur = negated ? Occur::MustNot : Occur::Should;
    const MatchNode* operand = &inner->children.front();
    if (operand->rule == R::must_op || operand->rule == R::must_not_op) {
      occur = operand->rule == R::must_not_op || negated ? Occur::MustNot : Occur::Must;
      if (inner->children.size() < 2) return AstError{AstError::Kind::NoRule, "unit_expr", "single_expr_inner"};
      operand = &inner->children[1];
    }
    AstResult built = build_node(*operand, input, implicit_and);
    if (auto* e = std::get_if<AstError>(&built)) return std::move(*e);
    if (pending_and) {
      make_must(occur);
      pending_and = false;
    }
    clauses.emplace_back(std::move(std::get<AstNode>(built)), occur);
  }
  AstComplex out;
  for (auto& [node, occur] : clauses) {
    (occur == Occur::Must ? out.must : occur == Occur::MustNot ? out.must_not : out.should).push_back(std::move(node));
  }
  return AstNode{std::move(out)};
}

}  // namespace zoral::lucene
