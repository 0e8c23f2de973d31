#include "meta-lang/condition/condition.h"

#include <deque>
#include <functional>

namespace zoral::sigma {

Wildcard Wildcard::from_identifier(std::string_view ident) {
  bool leading = !ident.empty() && ident.front() == '*';
  bool trailing = !ident.empty() && ident.back() == '*';
  std::size_t begin = ident.find_first_not_of('*');
  std::size_t end = ident.find_last_not_of('*');
  Wildcard w;
  w.text = begin == std::string_view::npos ? std::string() : std::string(ident.substr(begin, end - begin + 1));
  w.kind = leading && trailing ? WildcardKind::Contains
           : trailing          ? WildcardKind::Prefix
           : leading           ? WildcardKind::Suffix
                               : WildcardKind::Exact;
  return w;
}

bool Wildcard::matches(std::string_view name) const {
  switch (kind) {
    case WildcardKind::Exact: return name == text;
    case WildcardKind::Prefix: return name.starts_with(text);
    case WildcardKind::Suffix: return name.ends_with(text);
    case WildcardKind::Contains: return name.find(text) != std::string_view::npos;
  }
  return false;
}

namespace {

ConditionNode share(DetectionCondition* node) { return ConditionNode(node); }

}  // namespace

ConditionNode DetectionCondition::identifier(std::string name) {
  auto* n = new DetectionCondition(Kind::Identifier);
  n->name_ = std::move(name);
  return share(n);
}

ConditionNode DetectionCondition::negation(ConditionNode operand) {
  auto* n = new DetectionCondition(Kind::Not);
  n->depth_ = operand->depth_ + 1;
  n->left_ = std::move(operand);
  return share(n);
}

ConditionNode DetectionCondition::binary(ConditionNode left, ConditionNode right, ConditionOperator op) {
  auto* n = new DetectionCondition(Kind::BinaryOp);
  n->depth_ = std::max(left->depth_, right->depth_) + 1;
  n->left_ = std::move(left);
  n->right_ = std::move(right);
  n->op_ = op;
  return share(n);
}

ConditionNode DetectionCondition::count_of(std::uint32_t count, Wildcard pattern) {
  auto* n = new DetectionCondition(Kind::CountOf);
  n->count_ = count;
  n->pattern_ = std::move(pattern);
  return share(n);
}

ConditionNode DetectionCondition::count_of_them(std::uint32_t count) {
  auto* n = new DetectionCondition(Kind::CountOfThem);
  n->count_ = count;
  return share(n);
}

ConditionNode DetectionCondition::all_of(Wildcard pattern) {
  auto* n = new DetectionCondition(Kind::AllOf);
  n->pattern_ = std::move(pattern);
  return share(n);
}

ConditionNode DetectionCondition::all_of_them() { return share(new DetectionCondition(Kind::AllOfThem)); }

namespace {

void walk(const DetectionCondition& root, const std::function<void(const DetectionCondition&)>& visit) {
  std::deque<const DetectionCondition*> queue{&root};
  while (!queue.empty()) {
    const DetectionCondition* n = queue.front();
    queue.pop_front();
    visit(*n);
    if (n->kind() == DetectionCondition::Kind::Not) queue.push_back(n->operand().get());
    if (n->kind() == DetectionCondition::Kind::BinaryOp) {
      queue.push_back(n->left().get());
      queue.push_back(n->right().get());
    }
  }
}

std::string pattern_text(const Wildcard& w) {
  bool lead = w.kind == WildcardKind::Suffix || w.kind == WildcardKind::Contains;
  bool trail = w.kind == WildcardKind::Prefix || w.kind == WildcardKind::Contains;
  return (lead ? "*" : "") + w.text + (trail ? "*" : "");
}

}  // namespace

std::vector<std::string> DetectionCondition::identifiers(const DetectionCondition& root) {
  std::vector<std::string> out;
  walk(root, [&](const DetectionCondition& n) {
    if (n.kind() == Kind::Identifier) out.push_back(n.name());
  });
  return out;
}

std::vector<Wildcard> DetectionCondition::wildcards(const DetectionCondition& root) {
  std::vector<Wildcard> out;
  walk(root, [&](const DetectionCondition& n) {
    if (n.kind() == Kind::CountOf || n.kind() == Kind::AllOf) out.push_back(n.pattern());
  });
  return out;
}

bool DetectionCondition::references_all_terms(const DetectionCondition& root) {
  bool all = false;
  walk(root, [&](const DetectionCondition& n) {
    all = all || n.kind() == Kind::CountOfThem || n.kind() == Kind::AllOfThem;
  });
  return all;
}

std::string DetectionCondition::debug() const {
  switch (kind_) {
    case Kind::Identifier: return name_;
    case Kind::Not: return "Not(" + left_->debug() + ")";
    case Kind::BinaryOp: {
      const char* op = op_ == ConditionOperator::Pipe ? "Pipe" : op_ == ConditionOperator::And ? "And" : "Or";
      return std::string(op) + "(" + left_->debug() + ", " + right_->debug() + ")";
    }
    case Kind::CountOf: return "CountOf(" + std::to_string(count_) + ", " + pattern_text(pattern_) + ")";
    case Kind::CountOfThem: return "CountOfThem(" + std::to_string(count_) + ")";
    case Kind::AllOf: return "AllOf(" + pattern_text(pattern_) + ")";
    case Kind::AllOfThem: return "AllOfThem";
  }
  return {};
}

ConditionReferences ConditionReferences::new_(const DetectionCondition& root) {
  ConditionReferences r;
  for (std::string& name : DetectionCondition::identifiers(root)) r.identifiers.insert(std::move(name));
  r.wildcards = DetectionCondition::wildcards(root);
  r.references_all = DetectionCondition::references_all_terms(root);
  return r;
}

bool ConditionReferences::is_referenced(std::string_view name) const {
  if (references_all) return true;
  if (identifiers.count(std::string(name))) return true;
  for (const Wildcard& w : wildcards) {
    if (w.matches(name)) return true;
  }
  return false;
}

}  // namespace zoral::sigma
