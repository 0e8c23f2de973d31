// process_marking.h — the two passes over a report's process list: the "useful" tag for
// processes with a used descendant, and the `display` flag for processes with a marked one.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/shared/linux_process.h"

namespace zoral::report {

inline constexpr int kProcessWalkDepth = 50;
using Children = std::unordered_map<std::string, std::vector<std::string>>;
using Memo = std::unordered_map<std::string, bool>;

// Unique id to the unique ids of its direct children, in list order.
Children children_of(const std::vector<types::linux::Process>& processes);

// Whether the process or a descendant within the depth limit passes `test`; results recorded
// in `memo` and reused whatever depth they came from.
bool process_walk(const std::string& id, int depth, const Children& children,
                  const std::function<bool(const std::string&)>& test, Memo& memo);

// Drops environments, tags used processes "useful", sets `display` by `is_marked`.
void mark_processes(std::vector<types::linux::Process>& processes, const std::unordered_set<std::string>& used,
                    const std::function<bool(const std::string&)>& is_marked);

}  // namespace zoral::report
