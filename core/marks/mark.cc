#include "core/marks/mark.h"

#include "core/marks/mark_versions.h"
#include "core/serde/record_impl.h"

namespace zoral::marks {

Mark Mark::new_(const Event& event) {
  Mark m;
  m.event = event;
  if (event.external_event.value) m.external_event = JsonValue{*event.external_event.value};
  m.event_ids.insert(event.meta.id);
  m.iocs = event.iocs();
  m.new_flag.set(true);
  m.host_timestamp = SystemTime::now();
  m.timestamp = SystemTime::now();
  return m;
}

Mark Mark::from_user_rules_event(const EventUserRuleInfo& rule) {
  Mark m;
  m.event = Event{};
  m.event.meta.time = SystemTime::now();
  m.description = types::LazyString::new_(rule.title);
  m.severity = rule.severity;
  m.info.push_back(user_rule_info(rule));
  m.new_flag.set(true);
  m.host_timestamp = SystemTime::now();
  m.timestamp = SystemTime::now();
  return m;
}

Mark Mark::set_description(Mark mark, types::LazyString description) {
  mark.description = std::move(description);
  return mark;
}

Mark Mark::add_default_info(Mark mark, std::vector<MarkInfo> from_context) {
  for (MarkInfo& i : from_context) mark.info.push_back(std::move(i));
  return mark;
}

std::optional<std::string> Mark::extract_grpc_external_event(const Mark& mark) {
  if (!mark.external_event) return std::nullopt;
  const serde::Value& v = mark.external_event->value;
  if (v.kind != serde::Kind::String || v.s.size() < 5 || v.s.compare(0, 5, "grpc:") != 0) return std::nullopt;
  return v.s.substr(5);
}

bool operator==(const Mark& a, const Mark& b) {
  if (a.event.e.kind() != b.event.e.kind()) return false;
  if (!serde::Codec<types::events::Events>::eq(a.event.e, b.event.e)) return false;
  if (a.event.meta.id != b.event.meta.id) return false;
  if (a.description.has_value() != b.description.has_value()) return false;
  if (a.description && types::LazyString::equality_digest(*a.description) != types::LazyString::equality_digest(*b.description))
    return false;
  if (a.category != b.category) return false;
  return a.group_id == b.group_id;
}
}  // namespace zoral::marks

namespace zoral::serde {

void Codec<marks::Mark>::write(const marks::Mark& m, std::string& out) {
  std::string body;
  Codec<marks::MarkFields>::write(m, body);
  out += "{\"struct_version\":\"V10\"";
  if (body.size() > 2) {
    out += ',';
    out.append(body, 1, std::string::npos);
  } else {
    out += '}';
  }
}

bool Codec<marks::Mark>::read(const Value& v, marks::Mark& out, Ctx& ctx) {
  marks::VersionedMark read;
  if (!Codec<marks::VersionedMark>::read(v, read, ctx)) return false;
  static_cast<marks::MarkFields&>(out) = std::move(read.value);
  return true;
}

namespace {
void marks_detail_drop(Value& schema, std::string_view key) {
  for (Member& m : schema.members) {
    if (m.key != "properties") continue;
    auto& props = m.value.members;
    for (auto it = props.begin(); it != props.end(); ++it)
      if (it->key == key) { props.erase(it); break; }
  }
}
void drop_defaults(Value& schema) {
  for (Member& m : schema.members) {
    if (m.key != "properties") continue;
    for (Member& p : m.value.members) {
      auto& keys = p.value.members;
      for (auto it = keys.begin(); it != keys.end(); ++it)
        if (it->key == "default" && p.key == "event") { keys.erase(it); break; }
    }
  }
}
}  // namespace

// The lock fields are stored but not described.
Value Codec<marks::Mark>::schema(SchemaGenerator& g) {
  Value s = Codec<marks::MarkFields>::schema(g);
  for (std::string_view k : {"new", "active_until", "is_interesting", "is_reported"}) marks_detail_drop(s, k);
  drop_defaults(s);  // the default event carries the clock: no fixed default to show
  return s;
}

}  // namespace zoral::serde

namespace zoral::serde {
template struct Codec<marks::MarkFields>;
}  // namespace zoral::serde
