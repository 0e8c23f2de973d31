// marks_upkeep.h — the steps the marks table runs over whole tables during its upkeep: moving
// a group's released marks into the group's history, collecting the processes of a set of
// groups, and giving marks that were kept without a deadline a normal lifetime once they are
// no longer interesting. Run under the host context's lock; mark flags are taken one lock at
// a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_set>

#include "core/marks/marks.h"

namespace zoral::marks {

// Whether an active entry leaves for history.
using LeavesActive = std::function<bool(const SharedEntry&)>;

// The test of `move_active_to_history`: every mark that is not interesting leaves.
bool is_released(const SharedEntry& entry);

// Moves the entries of one group's per-signature table that `leaves` selects into the group's
// history, keeping queue order (the last one moved ends at the front), at most 150 per
// signature; what the history pushes out is dropped. A signature with nothing to move gets no
// history table. Queues left empty stay for the caller to drop.
void move_group_marks_to_history(std::uint64_t group, ByName& group_table, ByGroup& history_by_group,
                                 const LeavesActive& leaves = is_released);

// Adds the process unique ids of the listed groups to `out`; a group the index lacks adds
// nothing. The views point into the groups record and must not outlive it.
template <class GroupIds>
void collect_group_processes(const GroupIds& ids, const GroupsView& groups, std::unordered_set<std::string_view>& out) {
  if (!groups.processes_by_group) return;
  for (std::uint64_t id : ids) {
    auto it = groups.processes_by_group->find(id);
    if (it == groups.processes_by_group->end()) continue;
    for (const std::string& uid : it->second) out.insert(uid);
  }
}

// Gives every entry kept without a deadline whose mark is not interesting the mark lifetime
// counted from `now` (600 s, 9000 s in sandbox mode), and marks its mark released: not
// interesting, no active time. Entries with a deadline are never changed.
void bound_released_marks(ByName& table, types::SystemTime now);

}  // namespace zoral::marks
