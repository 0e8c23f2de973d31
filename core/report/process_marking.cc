#include "core/report/process_marking.h"

namespace zoral::report {

Children children_of(const std::vector<types::linux::Process>& processes) {
  Children out;
  for (const auto& p : processes)
    if (p.parent_process_unique_id) out[*p.parent_process_unique_id].push_back(p.unique_id);
  return out;
}

bool process_walk(const std::string& id, int depth, const Children& children,
                  const std::function<bool(const std::string&)>& test, Memo& memo) {
  if (depth <= kProcessWalkDepth && !children.empty()) {
    if (auto it = children.find(id); it != children.end()) {
      for (const std::string& child : it->second) {
        bool r;
        if (auto m = memo.find(child); m != memo.end()) {
          r = m->second;
        } else {
          r = process_walk(child, depth + 1, children, test, memo);
          memo[child] = r;
        }
        if (r) return true;
      }
    }
  }
  return test(id);
}

namespace {
template <class Apply>
void pass(std::vector<types::linux::Process>& processes, const std::function<bool(const std::string&)>& test,
          Apply apply) {
  Children children = children_of(processes);
  Memo memo;
  for (auto& p : processes) {
    bool r;
    if (auto m = memo.find(p.unique_id); m != memo.end()) {
      r = m->second;
    } else {
      r = process_walk(p.unique_id, 0, children, test, memo);
      memo[p.unique_id] = r;
    }
    apply(p, r);
  }
}
}  // namespace

void mark_processes(std::vector<types::linux::Process>& processes, const std::unordered_set<std::string>& used,
                    const std::function<bool(const std::string&)>& is_marked) {
  for (auto& p : processes) p.environment.reset();
  pass(processes, [&](const std::string& id) { return used.contains(id); }, [](types::linux::Process& p, bool r) {
    if (!r) return;
    if (!p.tags) p.tags.emplace();
    p.tags->insert("useful");
  });
  pass(processes, is_marked, [](types::linux::Process& p, bool r) { p.display = r; });
}

}  // namespace zoral::report
