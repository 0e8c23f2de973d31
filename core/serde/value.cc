#include "core/serde/value.h"

#include <algorithm>

namespace zoral::serde {

Value& Value::set(std::string key, Value v) {
  for (Member& m : members)
    if (m.key == key) return m.value = std::move(v);
  members.push_back(Member{std::move(key), std::move(v), 0});
  return members.back().value;
}

const Value* Value::find(std::string_view key) const {
  for (const Member& m : members)
    if (m.key == key) return &m.value;
  return nullptr;
}

bool Value::operator==(const Value& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case Kind::Null: return true;
    case Kind::Bool: return b == o.b;
    case Kind::U64: return u == o.u;
    case Kind::I64: return i == o.i;
    case Kind::F64: return f == o.f;
    case Kind::String: return s == o.s;
    case Kind::Array: return items == o.items;
    case Kind::Object:
      if (members.size() != o.members.size()) return false;
      for (std::size_t k = 0; k < members.size(); ++k)
        if (members[k].key != o.members[k].key || !(members[k].value == o.members[k].value)) return false;
      return true;
  }
  return false;
}

void to_value_tree(Value& v) {
  for (Value& item : v.items) to_value_tree(item);
  if (v.kind != Kind::Object) return;
  // stable sort keeps input order among equal keys; the last one wins
  std::stable_sort(v.members.begin(), v.members.end(),
                   [](const Member& a, const Member& b) { return a.key < b.key; });
  std::vector<Member> out;
  out.reserve(v.members.size());
  for (Member& m : v.members) {
    to_value_tree(m.value);
    if (!out.empty() && out.back().key == m.key) out.back().value = std::move(m.value);
    else out.push_back(std::move(m));
  }
  v.members = std::move(out);
}

Value Member::key_value() const {
  Value v;
  switch (key_kind) {
    case KeyKind::Text:
    case KeyKind::Bytes: v = Value::string(key); break;
    case KeyKind::U8:
    case KeyKind::U32:
    case KeyKind::U64: v = Value::unsigned_(key_number); break;
    case KeyKind::I64: v = Value::signed_(static_cast<std::int64_t>(key_number)); break;
    case KeyKind::Bool: v = Value::boolean(key_number != 0); break;
  }
  v.begin = v.end = key_end;
  return v;
}

}  // namespace zoral::serde
