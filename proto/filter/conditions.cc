#include "proto/filter/conditions.h"

#include <re2/re2.h>

#include <charconv>
#include <functional>

namespace filter::querystring {

const char* Condition::TypeName() const {
  switch (kind) {
    case ConditionKind::kAnd: return "AndCondition";
    case ConditionKind::kOr: return "OrCondition";
    case ConditionKind::kNot: return "NotCondition";
    case ConditionKind::kMatch: return "MatchCondition";
    case ConditionKind::kRegexp: return "RegexpCondition";
    case ConditionKind::kWildcard: return "WildcardCondition";
    case ConditionKind::kNumberRange: return "NumberRangeCondition";
    case ConditionKind::kTimeRange: return "TimeRangeCondition";
  }
  return "Condition";
}

Result<int64_t> ParseInt64(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  bool syntax_ok = !digits.empty();
  for (char c : digits) syntax_ok = syntax_ok && c >= '0' && c <= '9';
  if (!syntax_ok) return Error("parsing \"" + std::string(text) + "\": invalid syntax");
  std::string_view t = text[0] == '+' ? text.substr(1) : text;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size()) {
    return Error("parsing \"" + std::string(text) + "\": value out of range");
  }
  return v;
}

MatchCondition::MatchCondition(std::string v) : FieldableCondition(ConditionKind::kMatch), Value(std::move(v)) {
  auto n = ParseInt64(Value);
  IsInteger = n.ok();
  if (IsInteger) Integer = *n;
}

void FieldableCondition::SetField(std::string field) {
  field_ = std::move(field);
  field_hash_ = std::hash<std::string_view>{}(field_);
}

FieldableCondition* AsFieldable(Condition* c) {
  switch (c->kind) {
    case ConditionKind::kAnd:
    case ConditionKind::kOr:
    case ConditionKind::kNot: return nullptr;
    default: return static_cast<FieldableCondition*>(c);
  }
}

std::string DebugString(const Condition* c) {
  if (c == nullptr) return "<none>";
  auto bound = [](const auto& v) -> std::string {
    if (!v) return "*";
    if constexpr (std::is_same_v<std::decay_t<decltype(*v)>, std::string>) return "\"" + *v + "\"";
    else return std::to_string(*v);
  };
  switch (c->kind) {
    case ConditionKind::kAnd:
    case ConditionKind::kOr: {
      // The right-grouped pairs the chain stands for, built without recursing along it.
      const auto& ops = static_cast<const ChainCondition*>(c)->Operands;
      const std::string name = c->kind == ConditionKind::kAnd ? "AND(" : "OR(";
      std::string out;
      for (size_t i = 0; i + 1 < ops.size(); ++i) out += name + DebugString(ops[i].get()) + ", ";
      out += ops.empty() ? "" : DebugString(ops.back().get());
      out.append(ops.size() > 1 ? ops.size() - 1 : 0, ')');
      return out;
    }
    case ConditionKind::kNot:
      return "NOT(" + DebugString(static_cast<const NotCondition*>(c)->Condition_.get()) + ")";
    case ConditionKind::kMatch: {
      auto* m = static_cast<const MatchCondition*>(c);
      return "MATCH(" + m->GetField() + ", \"" + m->Value + "\")";
    }
    case ConditionKind::kRegexp: {
      auto* r = static_cast<const RegexpCondition*>(c);
      return "REGEXP(" + r->GetField() + ", /" + r->Value->pattern() + "/)";
    }
    case ConditionKind::kWildcard: {
      auto* w = static_cast<const WildcardCondition*>(c);
      return "WILDCARD(" + w->GetField() + ", \"" + w->Value->pattern() + "\")";
    }
    case ConditionKind::kNumberRange: {
      auto* n = static_cast<const NumberRangeCondition*>(c);
      return "RANGE(" + n->GetField() + ", " + (n->IncludeStart ? "[" : "(") + bound(n->Start) + ", " + bound(n->End) +
             (n->IncludeEnd ? "]" : ")") + ")";
    }
    case ConditionKind::kTimeRange: {
      auto* t = static_cast<const TimeRangeCondition*>(c);
      return "TIMERANGE(" + t->GetField() + ", " + (t->IncludeStart ? "[" : "(") + bound(t->Start) + ", " +
             bound(t->End) + (t->IncludeEnd ? "]" : ")") + ")";
    }
  }
  return "?";
}

}  // namespace filter::querystring
