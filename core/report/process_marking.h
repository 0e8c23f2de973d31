// process_marking.h — the two passes over a report's process list: the "useful" tag for
// processes with a used descendant, and the `display` flag for processes with a marked one.
// Works on any process record through `ProcessAccess` (the Linux record, or a record kept in
// its stored form).
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/serde/raw.h"
#include "core/serde/value.h"
#include "core/shared/linux_process.h"

namespace zoral::report {

inline constexpr int kProcessWalkDepth = 50;
using Children = std::unordered_map<std::string, std::vector<std::string>>;
using Memo = std::unordered_map<std::string, bool>;
using IdTest = std::function<bool(const std::string&)>;

// Whether the process or a descendant within the depth limit passes `test`; results recorded
// in `memo` and reused whatever depth they came from.
bool process_walk(const std::string& id, int depth, const Children& children, const IdTest& test, Memo& memo);

template <class P>
struct ProcessAccess;

template <>
struct ProcessAccess<types::linux::Process> {
  using P = types::linux::Process;
  static const std::string& uid(const P& p) { return p.unique_id; }
  static const std::string* parent(const P& p) {
    return p.parent_process_unique_id ? &*p.parent_process_unique_id : nullptr;
  }
  static void drop_environment(P& p) { p.environment.reset(); }
  static void add_tag(P& p, const std::string& tag) {
    if (!p.tags) p.tags.emplace();
    p.tags->insert(tag);
  }
  static void set_display(P& p, bool d) { p.display = d; }
};

// Records kept in their stored form: the same member names as the Linux record.
struct StoredProcessAccess {
  static const std::string& text(const serde::Value& v, std::string_view key);
  static const std::string& uid(const serde::Value& v) { return text(v, "unique_id"); }
  static const std::string* parent(const serde::Value& v);
  static void drop_environment(serde::Value& v);
  static void add_tag(serde::Value& v, const std::string& tag);
  static void set_display(serde::Value& v, bool d);
};

template <class Tag>
struct ProcessAccess<serde::RawRecord<Tag>> {
  using P = serde::RawRecord<Tag>;
  static const std::string& uid(const P& p) { return StoredProcessAccess::uid(p.value); }
  static const std::string* parent(const P& p) { return StoredProcessAccess::parent(p.value); }
  static void drop_environment(P& p) { StoredProcessAccess::drop_environment(p.value); }
  static void add_tag(P& p, const std::string& tag) { StoredProcessAccess::add_tag(p.value, tag); }
  static void set_display(P& p, bool d) { StoredProcessAccess::set_display(p.value, d); }
};

// Unique id to the unique ids of its direct children, in list order.
template <class P, class A = ProcessAccess<P>>
Children children_of(const std::vector<P>& processes) {
  Children out;
  for (const auto& p : processes)
    if (const std::string* parent = A::parent(p)) out[*parent].push_back(A::uid(p));
  return out;
}

template <class P, class Apply, class A = ProcessAccess<P>>
void marking_pass(std::vector<P>& processes, const IdTest& test, Apply apply) {
  Children children = children_of<P, A>(processes);
  Memo memo;
  for (auto& p : processes) {
    const std::string& id = A::uid(p);
    bool r;
    if (auto m = memo.find(id); m != memo.end()) {
      r = m->second;
    } else {
      r = process_walk(id, 0, children, test, memo);
      memo[id] = r;
    }
    apply(p, r);
  }
}

// Drops environments, tags used processes "useful", sets `display` by `is_marked`.
template <class P, class A = ProcessAccess<P>>
void mark_processes(std::vector<P>& processes, const std::unordered_set<std::string>& used, const IdTest& is_marked) {
  for (auto& p : processes) A::drop_environment(p);
  marking_pass<P>(processes, [&](const std::string& id) { return used.contains(id); }, [](P& p, bool r) {
    if (r) A::add_tag(p, "useful");
  });
  marking_pass<P>(processes, is_marked, [](P& p, bool r) { A::set_display(p, r); });
}

}  // namespace zoral::report
