// conditions.h — the condition trees that a query parses into.
//
// A tree is built once by the parser (and rewritten once by alias expansion);
// afterwards it is only read, so one tree may be evaluated by many threads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "proto/filter/glob.h"
#include "proto/filter/result.h"

namespace re2 {
class RE2;
}

namespace filter::querystring {

enum class ConditionKind {
  kAnd,
  kOr,
  kNot,
  kMatch,
  kRegexp,
  kWildcard,
  kNumberRange,
  kTimeRange,
};

struct Condition;
using ConditionPtr = std::shared_ptr<Condition>;

struct Condition {
  explicit Condition(ConditionKind k) : kind(k) {}
  virtual ~Condition() = default;
  const ConditionKind kind;
  // The type's name as error texts show it, such as "TimeRangeCondition".
  const char* TypeName() const;
};

// AND and OR hold a whole chain of operands: «a AND b AND c» is one node of
// three, so a long list of terms costs no depth. The chain means what the
// right-grouped pairs mean (AND(a, AND(b, c))), which is also how it prints.
struct ChainCondition : Condition {
  ChainCondition(ConditionKind k, std::vector<ConditionPtr> operands) : Condition(k), Operands(std::move(operands)) {}
  std::vector<ConditionPtr> Operands;  // two or more
};

struct AndCondition : ChainCondition {
  explicit AndCondition(std::vector<ConditionPtr> operands) : ChainCondition(ConditionKind::kAnd, std::move(operands)) {}
  AndCondition(ConditionPtr l, ConditionPtr r) : AndCondition(std::vector<ConditionPtr>{std::move(l), std::move(r)}) {}
};

struct OrCondition : ChainCondition {
  explicit OrCondition(std::vector<ConditionPtr> operands) : ChainCondition(ConditionKind::kOr, std::move(operands)) {}
  OrCondition(ConditionPtr l, ConditionPtr r) : OrCondition(std::vector<ConditionPtr>{std::move(l), std::move(r)}) {}
};

struct NotCondition : Condition {
  explicit NotCondition(ConditionPtr c) : Condition(ConditionKind::kNot), Condition_(std::move(c)) {}
  ConditionPtr Condition_;
};

// A leaf that compares one field. The path's hash is kept beside it so that a
// lookup per event needs no hashing.
struct FieldableCondition : Condition {
  using Condition::Condition;
  const std::string& GetField() const { return field_; }
  size_t FieldHash() const { return field_hash_; }
  void SetField(std::string field);
  // A copy sharing the value, pattern and bounds.
  virtual std::shared_ptr<FieldableCondition> Clone() const = 0;

 private:
  std::string field_;
  size_t field_hash_ = std::hash<std::string_view>{}("");
};

// A signed decimal 64-bit integer, the whole text.
Result<int64_t> ParseInt64(std::string_view text);

struct MatchCondition : FieldableCondition {
  explicit MatchCondition(std::string v);
  std::shared_ptr<FieldableCondition> Clone() const override { return std::make_shared<MatchCondition>(*this); }
  std::string Value;
  // The value as an integer, converted once for integer fields.
  bool IsInteger = false;
  int64_t Integer = 0;
};

struct RegexpCondition : FieldableCondition {
  explicit RegexpCondition(std::shared_ptr<const re2::RE2> v) : FieldableCondition(ConditionKind::kRegexp), Value(std::move(v)) {}
  std::shared_ptr<FieldableCondition> Clone() const override { return std::make_shared<RegexpCondition>(*this); }
  std::shared_ptr<const re2::RE2> Value;
};

struct WildcardCondition : FieldableCondition {
  explicit WildcardCondition(std::shared_ptr<const Glob> v) : FieldableCondition(ConditionKind::kWildcard), Value(std::move(v)) {}
  std::shared_ptr<FieldableCondition> Clone() const override { return std::make_shared<WildcardCondition>(*this); }
  std::shared_ptr<const Glob> Value;
};

struct NumberRangeCondition : FieldableCondition {
  NumberRangeCondition() : FieldableCondition(ConditionKind::kNumberRange) {}
  std::shared_ptr<FieldableCondition> Clone() const override { return std::make_shared<NumberRangeCondition>(*this); }
  std::optional<int64_t> Start, End;
  bool IncludeStart = false, IncludeEnd = false;
};

struct TimeRangeCondition : FieldableCondition {
  TimeRangeCondition() : FieldableCondition(ConditionKind::kTimeRange) {}
  std::shared_ptr<FieldableCondition> Clone() const override { return std::make_shared<TimeRangeCondition>(*this); }
  std::optional<std::string> Start, End;
  bool IncludeStart = false, IncludeEnd = false;
};

// The leaf view of a condition, or null for AND, OR and NOT.
FieldableCondition* AsFieldable(Condition* c);

// A one-line form of a tree for tests and debug lines, such as
// AND(MATCH(a, "b"), NOT(WILDCARD(c, "d*"))).
std::string DebugString(const Condition* c);

}  // namespace filter::querystring
