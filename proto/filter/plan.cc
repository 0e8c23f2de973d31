#include "proto/filter/plan.h"

#include <re2/re2.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>

#include "proto/filter/kql.h"
#include "proto/filter/unicode.h"

namespace filter::kql {

using namespace querystring;

namespace {

bool IsIntegerKind(int kind) {
  switch (kind) {
    case kKindInt32:
    case kKindInt64:
    case kKindSint32:
    case kKindSint64:
    case kKindUint32:
    case kKindUint64: return true;
    default: return false;
  }
}

// The integers a key leaf accepts when its field reads an integer, as an
// inclusive interval (empty when lo > hi).
struct Interval {
  __int128 lo, hi;
};

bool KeyInterval(const FieldableCondition* leaf, Interval* out) {
  if (leaf->kind == ConditionKind::kNumberRange) {
    auto* r = static_cast<const NumberRangeCondition*>(leaf);
    __int128 lower = r->Start ? *r->Start : -9223372036854775807LL;
    __int128 upper = r->End ? *r->End : 9223372036854775806LL;
    if (r->IncludeStart) --lower;
    if (r->IncludeEnd) ++upper;
    *out = {lower + 1, upper - 1};
    return true;
  }
  if (leaf->kind == ConditionKind::kMatch) {
    auto* m = static_cast<const MatchCondition*>(leaf);
    // A value that is no integer fails on an integer field: nothing passes.
    *out = m->IsInteger ? Interval{m->Integer, m->Integer} : Interval{1, 0};
    return true;
  }
  return false;
}

// The leaves a root cannot hold without: the operands of its top AND chain.
void Conjuncts(const Condition* c, std::vector<const FieldableCondition*>* out) {
  if (c == nullptr) return;
  if (c->kind == ConditionKind::kAnd) {
    for (const ConditionPtr& op : static_cast<const AndCondition*>(c)->Operands) Conjuncts(op.get(), out);
    return;
  }
  if (const FieldableCondition* leaf = AsFieldable(const_cast<Condition*>(c))) {
    if (leaf->kind == ConditionKind::kNumberRange || leaf->kind == ConditionKind::kMatch) out->push_back(leaf);
  }
}

}  // namespace

Outcome LeafOutcome(const FieldableCondition* leaf, const Extracted& x, std::string_view text,
                    const KQLMatcherConfig& config) {
  if (!x.found) return {};
  switch (leaf->kind) {
    case ConditionKind::kNumberRange: {
      auto* r = static_cast<const NumberRangeCondition*>(leaf);
      __int128 v = IsIntegerKind(x.kind) ? x.value.Int() : 0;
      // Wide bounds, so an inclusive bound at the end of the range cannot wrap.
      __int128 lower = r->Start ? *r->Start : -9223372036854775807LL;
      __int128 upper = r->End ? *r->End : 9223372036854775806LL;
      if (r->IncludeStart) --lower;
      if (r->IncludeEnd) ++upper;
      return {lower < v && v < upper, false};
    }
    case ConditionKind::kMatch: {
      auto* m = static_cast<const MatchCondition*>(leaf);
      if (IsIntegerKind(x.kind)) {
        if (!m->IsInteger) return {false, true};
        return {x.value.Int() == m->Integer, false};
      }
      if (x.kind != kKindString) return {false, true};
      return {text == m->Value, false};
    }
    case ConditionKind::kRegexp: {
      if (x.kind != kKindString) return {false, true};
      return {RE2::PartialMatch(re2::StringPiece(text.data(), text.size()),
                                *static_cast<const RegexpCondition*>(leaf)->Value),
              false};
    }
    case ConditionKind::kWildcard: {
      if (x.kind != kKindString) return {false, true};
      const Glob& g = *static_cast<const WildcardCondition*>(leaf)->Value;
      if (config.CaseInsensitiveWildcard) return {g.Match(ToLower(text)), false};
      return {g.Match(text), false};
    }
    default: return {};
  }
}

// ---- building ----

MatchPlan::MatchPlan(const std::vector<ConditionPtr>& roots) : keep_(roots) {
  for (const ConditionPtr& r : roots) roots_.push_back(Add(r.get()));
  KeyRoots();
}

const std::string& MatchPlan::KeyField() const {
  static const std::string none;
  return key_slot_ < 0 ? none : paths_[static_cast<size_t>(key_slot_)].text;
}

uint32_t MatchPlan::Slot(const std::string& path) {
  for (size_t i = 0; i < paths_.size(); ++i) {
    if (paths_[i].text == path) return static_cast<uint32_t>(i);
  }
  paths_.push_back({path, PathHash(path)});
  return static_cast<uint32_t>(paths_.size() - 1);
}

void MatchPlan::Flatten(const Condition* c, std::vector<uint32_t>* out) {
  if (c != nullptr && c->kind == ConditionKind::kOr) {
    for (const ConditionPtr& op : static_cast<const OrCondition*>(c)->Operands) Flatten(op.get(), out);
    return;
  }
  out->push_back(Add(c));
}

uint32_t MatchPlan::Add(const Condition* c) {
  Node n{Op::kFalse};
  if (c != nullptr) {
    switch (c->kind) {
      case ConditionKind::kAnd: {
        std::vector<uint32_t> operands;
        for (const ConditionPtr& op : static_cast<const AndCondition*>(c)->Operands) operands.push_back(Add(op.get()));
        n = {Op::kAll, static_cast<uint32_t>(children_.size()), static_cast<uint32_t>(operands.size())};
        children_.insert(children_.end(), operands.begin(), operands.end());
        break;
      }
      case ConditionKind::kOr: {
        // Operands that fail count as false, so an OR chain is a flat list.
        // Their order does not change the answer, so wildcard operands are
        // grouped by pattern.
        std::vector<uint32_t> operands, others;
        Flatten(c, &operands);
        std::vector<GlobGroup> groups;
        for (uint32_t k : operands) {
          const Node& child = nodes_[k];
          const Glob* glob = nullptr;
          if (child.op == Op::kLeaf && child.leaf->kind == ConditionKind::kWildcard && child.a < 64) {
            glob = static_cast<const WildcardCondition*>(child.leaf)->Value.get();
          }
          if (glob == nullptr || glob->Match("")) {
            others.push_back(k);
            continue;
          }
          auto g = std::find_if(groups.begin(), groups.end(), [&](const GlobGroup& x) { return x.glob == glob; });
          if (g == groups.end()) groups.push_back({glob, 0}), g = groups.end() - 1;
          g->slots |= uint64_t{1} << child.a;
        }
        n = {Op::kAny, static_cast<uint32_t>(children_.size()), static_cast<uint32_t>(others.size()), nullptr,
             static_cast<uint32_t>(groups_.size()), static_cast<uint32_t>(groups.size())};
        children_.insert(children_.end(), others.begin(), others.end());
        groups_.insert(groups_.end(), groups.begin(), groups.end());
        break;
      }
      case ConditionKind::kNot:
        n = {Op::kNot, Add(static_cast<const NotCondition*>(c)->Condition_.get())};
        break;
      case ConditionKind::kTimeRange: break;  // never holds
      default: {
        auto* leaf = static_cast<const FieldableCondition*>(c);
        n = {Op::kLeaf, Slot(leaf->GetField()), 0, leaf};
      }
    }
  }
  nodes_.push_back(n);
  return static_cast<uint32_t>(nodes_.size() - 1);
}

void MatchPlan::KeyRoots() {
  for (uint32_t i = 0; i < roots_.size(); ++i) all_.push_back(i);
  // Each root's key leaves, and the field most roots are keyed by.
  std::vector<std::vector<const FieldableCondition*>> conjuncts(keep_.size());
  std::map<uint32_t, size_t> keyed;
  for (size_t i = 0; i < keep_.size(); ++i) {
    Conjuncts(keep_[i].get(), &conjuncts[i]);
    std::vector<uint32_t> seen;
    for (const FieldableCondition* leaf : conjuncts[i]) {
      uint32_t slot = Slot(leaf->GetField());
      if (std::find(seen.begin(), seen.end(), slot) == seen.end()) seen.push_back(slot), ++keyed[slot];
    }
  }
  size_t best = 0;
  for (const auto& [slot, count] : keyed) {
    if (count > best) best = count, key_slot_ = static_cast<int>(slot);
  }
  if (best < 2) {
    key_slot_ = -1;
    return;
  }

  constexpr __int128 kMin = std::numeric_limits<int64_t>::min();
  constexpr __int128 kMax = std::numeric_limits<int64_t>::max();
  struct Keyed {
    bool keyed = false;
    Interval range{kMin, kMax};
  };
  std::vector<Keyed> ranges(keep_.size());
  std::vector<__int128> starts{kMin};
  for (size_t i = 0; i < keep_.size(); ++i) {
    for (const FieldableCondition* leaf : conjuncts[i]) {
      Interval in;
      if (paths_[static_cast<size_t>(key_slot_)].text != leaf->GetField() || !KeyInterval(leaf, &in)) continue;
      ranges[i].keyed = true;
      ranges[i].range.lo = std::max(ranges[i].range.lo, in.lo);
      ranges[i].range.hi = std::min(ranges[i].range.hi, in.hi);
    }
    if (!ranges[i].keyed) {
      unkeyed_.push_back(static_cast<uint32_t>(i));
      continue;
    }
    const Interval& r = ranges[i].range;
    if (r.lo > r.hi) continue;
    starts.push_back(r.lo);
    if (r.hi < kMax) starts.push_back(r.hi + 1);
  }
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  // Every range begins and ends on a segment boundary, so a root holds a
  // segment wholly or not at all.
  for (__int128 s : starts) {
    segment_starts_.push_back(static_cast<int64_t>(s));
    segment_offsets_.push_back(static_cast<uint32_t>(candidates_.size()));
    for (size_t i = 0; i < keep_.size(); ++i) {
      const Keyed& k = ranges[i];
      if (!k.keyed || (k.range.lo <= s && s <= k.range.hi)) candidates_.push_back(static_cast<uint32_t>(i));
    }
  }
  segment_offsets_.push_back(static_cast<uint32_t>(candidates_.size()));
}

// ---- evaluation ----

PlanRun::PlanRun(const MatchPlan& plan, const ProtoExtractor& extractor, const KQLMatcherConfig& config)
    : plan_(plan), extractor_(extractor), config_(config) {
  size_t n = plan.paths_.size();
  if (n <= kInline) {
    values_ = inline_values_;
    read_ = inline_read_;
  } else {
    heap_values_ = std::make_unique<Value[]>(n);
    heap_read_ = std::make_unique<uint8_t[]>(n);
    values_ = heap_values_.get();
    read_ = heap_read_.get();
  }
  std::memset(read_, 0, n);
}

const PlanRun::Value& PlanRun::Read(uint32_t slot) {
  Value& v = values_[slot];
  if (read_[slot]) return v;
  read_[slot] = 1;
  if (slot < 64) known_ |= uint64_t{1} << slot;
  const MatchPlan::Path& p = plan_.paths_[slot];
  ProtoExtractor e = extractor_;
  v.x = e.ExtractValue(p.text, p.hash);
  v.text = {};
  if (v.x.found && v.x.kind == kKindString) {
    std::string scratch;
    const std::string& t = v.x.value.Text(&scratch);
    if (&t == &scratch) {
      copies_.push_back(std::make_unique<std::string>(std::move(scratch)));
      v.text = *copies_.back();
    } else {
      v.text = t;
    }
    if (!v.text.empty() && slot < 64) texts_ |= uint64_t{1} << slot;
  }
  return v;
}

bool PlanRun::AnyGlob(const MatchPlan::GlobGroup& g) {
  for (uint64_t unread = g.slots & ~known_; unread != 0; unread &= unread - 1) {
    Read(static_cast<uint32_t>(__builtin_ctzll(unread)));
  }
  // Fields without text fail the pattern (or, of another kind, give an
  // error that the OR drops).
  for (uint64_t hit = g.slots & texts_; hit != 0; hit &= hit - 1) {
    std::string_view text = values_[__builtin_ctzll(hit)].text;
    if (config_.CaseInsensitiveWildcard ? g.glob->Match(ToLower(text)) : g.glob->Match(text)) return true;
  }
  return false;
}

std::span<const uint32_t> PlanRun::Candidates() {
  if (plan_.key_slot_ < 0) return plan_.all_;
  const Value& key = Read(static_cast<uint32_t>(plan_.key_slot_));
  if (!key.x.found) return plan_.unkeyed_;
  // Other kinds compare otherwise; their roots are all walked.
  if (!IsIntegerKind(key.x.kind)) return plan_.all_;
  int64_t v = key.x.value.Int();
  auto it = std::upper_bound(plan_.segment_starts_.begin(), plan_.segment_starts_.end(), v);
  size_t seg = static_cast<size_t>(it - plan_.segment_starts_.begin()) - 1;
  return std::span<const uint32_t>(plan_.candidates_.data() + plan_.segment_offsets_[seg],
                                   plan_.segment_offsets_[seg + 1] - plan_.segment_offsets_[seg]);
}

bool PlanRun::Root(uint32_t index) {
  Outcome o = Eval(plan_.roots_[index]);
  return o.value && !o.error;
}

Outcome PlanRun::Eval(uint32_t index) {
  const MatchPlan::Node& n = plan_.nodes_[index];
  switch (n.op) {
    case MatchPlan::Op::kAll: {
      // As the right-grouped pairs: the first operand that fails or does not
      // hold decides, else the last one does.
      for (uint32_t k = 0; k + 1 < n.b; ++k) {
        Outcome o = Eval(plan_.children_[n.a + k]);
        if (o.error) return {false, true};
        if (!o.value) return {};
      }
      return n.b == 0 ? Outcome{} : Eval(plan_.children_[n.a + n.b - 1]);
    }
    case MatchPlan::Op::kAny: {
      for (uint32_t k = 0; k < n.d; ++k) {
        if (AnyGlob(plan_.groups_[n.c + k])) return {true, false};
      }
      for (uint32_t k = 0; k < n.b; ++k) {
        Outcome o = Eval(plan_.children_[n.a + k]);
        if (o.value && !o.error) return {true, false};
      }
      return {};
    }
    case MatchPlan::Op::kNot: {
      Outcome o = Eval(n.a);
      if (o.error) return {false, true};
      return {!o.value, false};
    }
    case MatchPlan::Op::kLeaf: {
      const Value& v = Read(n.a);
      return LeafOutcome(n.leaf, v.x, v.text, config_);
    }
    case MatchPlan::Op::kFalse: return {};
  }
  return {};
}

}  // namespace filter::kql
