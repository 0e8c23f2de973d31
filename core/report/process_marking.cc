#include "core/report/process_marking.h"

#include <algorithm>

namespace zoral::report {

bool process_walk(const std::string& id, int depth, const Children& children, const IdTest& test, Memo& memo) {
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

const std::string& StoredProcessAccess::text(const serde::Value& v, std::string_view key) {
  static const std::string kEmpty;
  const serde::Value* f = v.find(key);
  return f && f->kind == serde::Kind::String ? f->s : kEmpty;
}

const std::string* StoredProcessAccess::parent(const serde::Value& v) {
  const serde::Value* f = v.find("parent_process_unique_id");
  return f && f->kind == serde::Kind::String ? &f->s : nullptr;
}

void StoredProcessAccess::drop_environment(serde::Value& v) {
  std::erase_if(v.members, [](const serde::Member& m) { return m.key == "environment"; });
}

void StoredProcessAccess::add_tag(serde::Value& v, const std::string& tag) {
  serde::Value* tags = const_cast<serde::Value*>(v.find("tags"));
  if (!tags || tags->kind != serde::Kind::Array) tags = &v.set("tags", serde::Value::array());
  for (const serde::Value& t : tags->items)
    if (t.s == tag) return;
  tags->push(serde::Value::string(tag));
}

void StoredProcessAccess::set_display(serde::Value& v, bool d) { v.set("display", serde::Value::boolean(d)); }

}  // namespace zoral::report
