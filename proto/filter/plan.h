// plan.h — a matcher's root conditions laid out for evaluation per event.
//
// Leaves read their field through a numbered slot, so one evaluation reads each
// field of the message once; AND and OR chains are flat lists (nested ORs
// merge into one); and when most roots first test one number field (the event type), the
// roots are keyed by the ranges they accept, so a message only meets the roots
// that can hold for it. The answers are those of a plain walk of the trees.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "proto/filter/conditions.h"
#include "proto/filter/extractor.h"

namespace filter::kql {

struct KQLMatcherConfig;

// The result of one condition: a value, or an error that counts as false.
struct Outcome {
  bool value = false;
  bool error = false;
};

// One leaf given its field's lookup; `text` is the value's text when it is of
// the string kind. Plain walks and plans share it, so they answer alike.
Outcome LeafOutcome(const querystring::FieldableCondition* leaf, const Extracted& x, std::string_view text,
                    const KQLMatcherConfig& config);

class MatchPlan {
 public:
  // The trees must not change while the plan lives; it keeps them alive.
  explicit MatchPlan(const std::vector<querystring::ConditionPtr>& roots);

  size_t SlotCount() const { return paths_.size(); }
  size_t RootCount() const { return roots_.size(); }
  // The field the roots are keyed by, empty when they are not.
  const std::string& KeyField() const;

 private:
  friend class PlanRun;

  enum class Op : uint8_t { kAll, kAny, kNot, kLeaf, kFalse };
  struct Node {
    Op op;
    uint32_t a = 0, b = 0;  // ALL, ANY: first child and count; NOT: operand; leaf: slot
    const querystring::FieldableCondition* leaf = nullptr;
    uint32_t c = 0, d = 0;  // ANY: first glob group and count
  };
  // Wildcard operands of one OR that share a pattern the empty text does not
  // match: only the fields that hold text need a match.
  struct GlobGroup {
    const Glob* glob;
    uint64_t slots;  // bit i: slot i
  };
  struct Path {
    std::string text;
    size_t hash;
  };

  uint32_t Add(const querystring::Condition* c);
  void Flatten(const querystring::Condition* c, std::vector<uint32_t>* out);
  uint32_t Slot(const std::string& path);
  void KeyRoots();

  std::vector<querystring::ConditionPtr> keep_;
  std::vector<Node> nodes_;
  std::vector<uint32_t> children_;  // operands of ALL and ANY nodes
  std::vector<GlobGroup> groups_;
  std::vector<uint32_t> roots_;     // node of each root
  std::vector<Path> paths_;

  // Roots keyed by the key field: a message whose key reads an integer v
  // meets the roots of the segment that holds v; one where the key is not
  // found meets only the unkeyed roots.
  int key_slot_ = -1;
  std::vector<int64_t> segment_starts_;  // ascending, the first is INT64_MIN
  std::vector<uint32_t> segment_offsets_;  // into candidates_, one more than segments
  std::vector<uint32_t> candidates_;
  std::vector<uint32_t> unkeyed_;
  std::vector<uint32_t> all_;
};

// One evaluation of a plan against one message: the field reads it made and
// the roots it may skip. Lives on the stack of one call.
class PlanRun {
 public:
  PlanRun(const MatchPlan& plan, const ProtoExtractor& extractor, const KQLMatcherConfig& config);
  PlanRun(const PlanRun&) = delete;
  PlanRun& operator=(const PlanRun&) = delete;

  // The roots that can hold for the message, ascending; the others are false.
  std::span<const uint32_t> Candidates();
  // Whether root `index` holds, with no error.
  bool Root(uint32_t index);

 private:
  struct Value {
    Extracted x;
    std::string_view text;
  };
  static constexpr size_t kInline = 32;

  const Value& Read(uint32_t slot);
  Outcome Eval(uint32_t node);
  bool AnyGlob(const MatchPlan::GlobGroup& g);

  const MatchPlan& plan_;
  const ProtoExtractor& extractor_;
  const KQLMatcherConfig& config_;
  Value* values_;
  uint8_t* read_;
  Value inline_values_[kInline];
  uint8_t inline_read_[kInline];
  // Among the first 64 slots: those read, and those that hold a non-empty text.
  uint64_t known_ = 0, texts_ = 0;
  std::unique_ptr<Value[]> heap_values_;
  std::unique_ptr<uint8_t[]> heap_read_;
  std::vector<std::unique_ptr<std::string>> copies_;  // texts the runtime could only copy
};

}  // namespace filter::kql
