#include "core/marks/marks_versions.h"

#include "core/logging/log.h"

namespace zoral::serde {

namespace {

using marks::ByName;
using marks::Mark;
using marks::SharedEntry;
constexpr std::string_view kTarget = "zoral::context::inner::marks";
constexpr std::string_view kNoVariant = "data did not match any variant of untagged enum VersionedE";

void write_table(std::string& out, std::string_view key, const ByName& t, bool& first) {
  if (t.empty()) return;
  out += first ? "\"" : ",\"";
  first = false;
  out += key;
  out += "\":";
  Codec<ByName>::write(t, out);
}

// Layouts and the tables they hold: number 1..12.
struct Layout {
  bool user_marks, max_active_marks, user_sigma_marks;
};
Layout layout_of(int n) { return {n >= 5, n >= 6, n >= 12}; }

// One stored entry: [mark, validity], or (older layouts) a bare mark, which
// gets the mark lifetime from its event time.
template <class Held>
bool read_entry(const Value& v, types::Expirable<Held>& out, Ctx& ctx) {
  if (v.kind == Kind::Array && v.items.size() == 2) {
    Mark m;
    if (!Codec<Mark>::read(v.items[0], m, ctx)) return false;
    if (!Codec<types::Validity>::read(v.items[1], out.validity, ctx)) return false;
    if constexpr (std::is_same_v<Held, Mark>) out.value = std::move(m);
    else out.value = std::make_shared<const Mark>(std::move(m));
    return true;
  }
  Mark m;
  if (!Codec<Mark>::read(v, m, ctx)) return false;
  out.validity = types::Validity::finite_for(m.event_time(), Mark::ttl_for_upgrade());
  if constexpr (std::is_same_v<Held, Mark>) out.value = std::move(m);
  else out.value = std::make_shared<const Mark>(std::move(m));
  return true;
}

// Reads the entries of one queue; an unreadable entry is logged and skipped.
template <class Held>
bool read_queue(const Value& v, std::string_view where, marks::MarksCollection<Held>& out, Ctx& ctx) {
  if (v.kind != Kind::Array) return ctx.invalid_type(v, "a sequence");
  for (const Value& item : v.items) {
    Ctx attempt(ctx.policy);
    types::Expirable<Held> e;
    if (!read_entry(item, e, attempt)) {
      log::event(log::Level::Error,
                 fmt::format("Skipping unreadable stored mark in {}: {}", where, attempt.error.message()), {},
                 std::source_location::current(), kTarget);
      continue;
    }
    out.entries().push_back(std::move(e));
  }
  return true;
}

bool read_table(const Value& v, std::string_view key, ByName& out, Ctx& ctx) {
  if (v.kind != Kind::Object) return ctx.invalid_type(v, "a map");
  for (const Member& m : v.members) {
    if (!m.key_is_text()) return ctx.invalid_type(m.key_value(), "a string");
    if (!read_queue(m.value, std::string(key) + " of '" + m.key + "'", out[m.key], ctx)) return false;
  }
  return true;
}

bool read_layout(int n, const Value& v, marks::Marks& out, Ctx& ctx) {
  const Layout l = layout_of(n);
  for (const Member& m : v.members) {
    if (!m.key_is_text()) continue;
    bool ok = true;
    if (m.key == "active") ok = read_table(m.value, "active", out.active, ctx);
    else if (m.key == "history") ok = read_table(m.value, "history", out.history, ctx);
    else if (m.key == "user_marks" && l.user_marks) {
      // a set before V6, a queue after: both are arrays
      ok = read_queue(m.value, "user_marks", out.user_marks, ctx);
    } else if (m.key == "user_sigma_marks" && l.user_sigma_marks) {
      ok = read_table(m.value, "user_sigma_marks", out.user_sigma_marks, ctx);
    } else if (m.key == "max_active_marks" && l.max_active_marks) {
      ok = Codec<std::unordered_map<std::string, std::uint64_t>>::read(m.value, out.max_active_marks, ctx);
    }
    // group indexes of V9 and V10 are not used: they are rebuilt
    if (!ok) return false;
  }
  return true;
}

bool read_v1(const Value& v, marks::Marks& out, Ctx& ctx) {
  for (const Member& m : v.members) {
    if (!m.key_is_text()) return ctx.invalid_type(m.key_value(), "a string");
    if (m.key == "struct_version") continue;
    if (!read_queue(m.value, "active of '" + m.key + "'", out.active[m.key], ctx)) return false;
  }
  return true;
}

}  // namespace

void Codec<marks::Marks>::write(const M& m, std::string& out) {
  out += "{\"struct_version\":\"V12\",";
  bool first = true;
  write_table(out, "active", m.active, first);
  write_table(out, "history", m.history, first);
  out += first ? "\"user_marks\":" : ",\"user_marks\":";
  first = false;
  Codec<marks::UserMarks>::write(m.user_marks, out);
  write_table(out, "user_sigma_marks", m.user_sigma_marks, first);
  if (!m.max_active_marks.empty()) {
    out += ",\"max_active_marks\":";
    Codec<std::unordered_map<std::string, std::uint64_t>>::write(m.max_active_marks, out);
  }
  out += '}';
}

bool Codec<marks::Marks>::read(const Value& v, M& out, Ctx& ctx) {
  out = M{};
  if (v.kind != Kind::Object) return ctx.fail(std::string(kNoVariant), v.end);
  int version = 0;
  if (const Value* tag = v.find("struct_version"); tag && tag->kind == Kind::String && tag->s.size() >= 2 &&
                                                    tag->s[0] == 'V') {
    try {
      int n = std::stoi(tag->s.substr(1));
      if (n >= 1 && n <= 12 && "V" + std::to_string(n) == tag->s) version = n;
    } catch (...) {
    }
  }
  bool ok = false;
  if (version >= 2) {
    Ctx attempt(ctx.policy);
    ok = read_layout(version, v, out, attempt);
    if (!ok) out = M{};
  }
  if (!ok) {
    Ctx attempt(ctx.policy);
    ok = read_v1(v, out, attempt);
  }
  if (!ok) {
    out = M{};
    return ctx.fail(std::string(kNoVariant), v.end);
  }
  out.post_deserialize();
  return true;
}

Value Codec<marks::Marks>::schema(SchemaGenerator& g) {
  Value s = type_schema("object");
  Value props = Value::object();
  props.set("active", g.subschema_for<ByName>());
  props.set("history", g.subschema_for<ByName>());
  props.set("max_active_marks", [&] {
    Value p = g.subschema_for<std::unordered_map<std::string, std::uint64_t>>();
    p.set("description", Value::string("Maximum number of active marks for signatures."));
    return p;
  }());
  props.set("user_marks", g.subschema_for<marks::UserMarks>());
  props.set("user_sigma_marks", g.subschema_for<ByName>());
  s.set("properties", std::move(props));
  Value req = Value::array();
  req.push(Value::string("user_marks"));
  s.set("required", std::move(req));
  order_schema(s);
  return s;
}

}  // namespace zoral::serde
