// condition.h — the parsed condition of a detection group: an immutable tree over the
// names of the group's search identifiers, its identifier patterns, and the walks the
// rule checks make over it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace zoral::sigma {

enum class WildcardKind : std::uint8_t { Exact = 0, Prefix = 1, Suffix = 2, Contains = 3 };

// A pattern over identifier names: the identifier without its surrounding stars.
struct Wildcard {
  std::string text;
  WildcardKind kind = WildcardKind::Exact;

  static Wildcard from_identifier(std::string_view ident);
  // Byte-wise and case-sensitive.
  bool matches(std::string_view name) const;
  friend bool operator==(const Wildcard&, const Wildcard&) = default;
};

enum class ConditionOperator : std::uint8_t { Pipe = 0, And = 1, Or = 2 };

class DetectionCondition;
// Nodes are shared between the tree and whoever walks it; no node knows its parent.
using ConditionNode = std::shared_ptr<const DetectionCondition>;

class DetectionCondition {
 public:
  enum class Kind : std::uint8_t { Identifier, Not, BinaryOp, CountOf, CountOfThem, AllOf, AllOfThem };

  static ConditionNode identifier(std::string name);
  static ConditionNode negation(ConditionNode operand);
  static ConditionNode binary(ConditionNode left, ConditionNode right, ConditionOperator op);
  static ConditionNode count_of(std::uint32_t count, Wildcard pattern);
  static ConditionNode count_of_them(std::uint32_t count);
  static ConditionNode all_of(Wildcard pattern);
  static ConditionNode all_of_them();

  Kind kind() const { return kind_; }
  const std::string& name() const { return name_; }           // Identifier
  const ConditionNode& operand() const { return left_; }      // Not
  const ConditionNode& left() const { return left_; }         // BinaryOp
  const ConditionNode& right() const { return right_; }       // BinaryOp
  ConditionOperator op() const { return op_; }                // BinaryOp
  std::uint32_t count() const { return count_; }              // CountOf, CountOfThem
  const Wildcard& pattern() const { return pattern_; }        // CountOf, AllOf
  // Levels of operators below and including this node.
  std::size_t depth() const { return depth_; }

  // Breadth-first walks from the root, operands left before right.
  static std::vector<std::string> identifiers(const DetectionCondition& root);
  static std::vector<Wildcard> wildcards(const DetectionCondition& root);
  static bool references_all_terms(const DetectionCondition& root);

  // A compact form for logs and tests: Or(a, And(b, Not(c))), AllOf(sel_*), CountOfThem(1).
  std::string debug() const;

 private:
  explicit DetectionCondition(Kind kind) : kind_(kind) {}
  Kind kind_;
  std::string name_;
  ConditionNode left_, right_;
  ConditionOperator op_ = ConditionOperator::And;
  std::uint32_t count_ = 0;
  Wildcard pattern_;
  std::size_t depth_ = 1;
};

// What a condition refers to, built once and then asked per search identifier.
struct ConditionReferences {
  std::vector<Wildcard> wildcards;
  std::unordered_set<std::string> identifiers;
  bool references_all = false;

  static ConditionReferences new_(const DetectionCondition& root);
  bool is_referenced(std::string_view name) const;
};

}  // namespace zoral::sigma
