#include "core/marks/marks_upkeep.h"

namespace zoral::marks {

bool is_released(const SharedEntry& entry) { return entry.value->is_interesting.get() != std::optional<bool>(true); }

void move_group_marks_to_history(std::uint64_t group, ByName& group_table, ByGroup& history_by_group,
                                 const LeavesActive& leaves) {
  for (auto& [name, queue] : group_table) {
    std::vector<SharedEntry> moved = queue.take_if(leaves);
    if (moved.empty()) continue;
    SharedMarks& history = history_by_group[group][name];
    for (SharedEntry& e : moved) history.push(std::move(e), kGroupHistoryCap);  // pushed-out entries are dropped
  }
}

void bound_released_marks(ByName& table, types::SystemTime now) {
  const Duration lifetime = Marks::ttl();
  for (auto& [name, queue] : table) {
    for (SharedEntry& entry : queue) {
      if (entry.value->is_interesting.get() == std::optional<bool>(true)) continue;
      if (entry.validity.finite) continue;
      entry.validity = Validity::finite_for(now, lifetime);
      // One mark lock at a time: the interest flag is released before the active time is taken.
      entry.value->is_interesting.set(false);
      entry.value->active_until.set(std::nullopt);
    }
  }
}

}  // namespace zoral::marks
