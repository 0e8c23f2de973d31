#include "core/marks/mark.h"

#include "core/marks/mark_versions.h"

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

// ---- upgrades ----------------------------------------------------------------

MarkV2 MarkFamily::upgrade(MarkV1&& v) {
  MarkV2 o;
  o.description = std::move(v.description);
  o.event = std::move(v.event);
  o.process = std::move(v.process);
  o.event_ids = std::move(v.event_ids);
  o.severity = v.severity;
  o.category = std::move(v.category);
  o.reason = std::move(v.reason);
  o.iocs = std::move(v.iocs);
  o.new_ = v.new_;
  o.host_timestamp = v.host_timestamp;
  o.timestamp = v.timestamp;
  o.info = std::move(v.info);
  return o;
}

namespace {
template <class To, class From>
To carry_v2to4(From&& v) {
  To o;
  o.description = std::move(v.description);
  o.event = std::move(v.event);
  o.process = std::move(v.process);
  o.event_ids = std::move(v.event_ids);
  o.severity = v.severity;
  o.category = std::move(v.category);
  o.families = std::move(v.families);
  o.mitre = std::move(v.mitre);
  o.reason = std::move(v.reason);
  o.iocs = std::move(v.iocs);
  o.new_ = v.new_;
  o.host_timestamp = v.host_timestamp;
  o.timestamp = v.timestamp;
  o.info = std::move(v.info);
  o.active_until = v.active_until;
  return o;
}

template <class To, class From>
To carry_v5to9(From&& v) {
  To o;
  o.description = std::move(v.description);
  o.event = std::move(v.event);
  o.external_event = std::move(v.external_event);
  o.process = std::move(v.process);
  o.event_ids = std::move(v.event_ids);
  o.severity = v.severity;
  o.category = std::move(v.category);
  o.families = std::move(v.families);
  o.ti_malware_id = std::move(v.ti_malware_id);
  o.reason = std::move(v.reason);
  o.iocs = std::move(v.iocs);
  o.new_ = v.new_;
  o.host_timestamp = v.host_timestamp;
  o.timestamp = v.timestamp;
  o.info = std::move(v.info);
  o.group_id = v.group_id;
  o.active_until = v.active_until;
  o.is_interesting = v.is_interesting;
  o.is_reported = v.is_reported;
  o.is_tested = v.is_tested;
  o.recommendation_headers = std::move(v.recommendation_headers);
  return o;
}
}  // namespace

MarkV3 MarkFamily::upgrade(MarkV2&& v) {
  MarkV3 o = carry_v2to4<MarkV3>(std::move(v));
  o.families.reset();
  o.mitre.reset();
  return o;
}

MarkV4 MarkFamily::upgrade(MarkV3&& v) {
  MarkV4 o = carry_v2to4<MarkV4>(std::move(v));
  o.mitre.reset();
  return o;
}

MarkV5 MarkFamily::upgrade(MarkV4&& v) {
  MarkV5 o;
  o.description = std::move(v.description);
  o.event = std::move(v.event);
  o.process = std::move(v.process);
  o.event_ids = std::move(v.event_ids);
  o.severity = v.severity;
  o.category = std::move(v.category);
  o.families = std::move(v.families);
  o.reason = std::move(v.reason);
  o.iocs = std::move(v.iocs);
  o.new_ = v.new_;
  o.host_timestamp = v.host_timestamp;
  o.timestamp = v.timestamp;
  o.info = std::move(v.info);
  o.active_until = v.active_until;
  // the old one-text mitre is not carried over
  return o;
}

MarkV6 MarkFamily::upgrade(MarkV5&& v) {
  std::optional<std::string> mitre = std::move(v.mitre);
  v.mitre.reset();
  MarkV6 o;
  o.description = std::move(v.description);
  o.event = std::move(v.event);
  o.process = std::move(v.process);
  o.event_ids = std::move(v.event_ids);
  o.severity = v.severity;
  o.category = std::move(v.category);
  o.families = std::move(v.families);
  o.reason = std::move(v.reason);
  o.iocs = std::move(v.iocs);
  o.new_ = v.new_;
  o.host_timestamp = v.host_timestamp;
  o.timestamp = v.timestamp;
  o.info = std::move(v.info);
  o.active_until = v.active_until;
  o.is_interesting = v.is_interesting;
  o.is_reported = v.is_reported;
  if (mitre) {
    std::string_view rest = *mitre;
    for (;;) {
      std::size_t comma = rest.find(',');
      o.mitre.emplace_back(rest.substr(0, comma));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return o;  // ti_malware_id is not carried over
}

MarkV7 MarkFamily::upgrade(MarkV6&& v) {
  MarkV7 o = carry_v5to9<MarkV7>(std::move(v));
  o.mitre = std::move(v.mitre);
  o.group_id.reset();
  return o;
}

MarkV8 MarkFamily::upgrade(MarkV7&& v) {
  MarkV8 o = carry_v5to9<MarkV8>(std::move(v));
  o.mitre = std::move(v.mitre);
  o.external_event.reset();
  o.is_tested = false;
  o.group_id.reset();
  return o;
}

MarkV9 MarkFamily::upgrade(MarkV8&& v) {
  MarkV9 o = carry_v5to9<MarkV9>(std::move(v));
  o.mitre = std::move(v.mitre);
  o.recommendation_headers.reset();
  o.group_id.reset();
  o.is_tested = false;
  return o;
}

MarkFields MarkFamily::upgrade(MarkV9&& v) {
  MarkFields o;
  o.description = std::move(v.description);
  o.event = std::move(v.event);
  o.external_event = std::move(v.external_event);
  if (v.process) o.process = windows_process(std::move(*v.process));
  o.event_ids = std::move(v.event_ids);
  o.severity = v.severity;
  o.category = std::move(v.category);
  o.families = std::move(v.families);
  o.ti_malware_id = std::move(v.ti_malware_id);
  o.mitre = std::move(v.mitre);
  o.reason = std::move(v.reason);
  o.iocs = std::move(v.iocs);
  o.new_flag.set(v.new_);
  o.host_timestamp = v.host_timestamp;
  o.timestamp = v.timestamp;
  o.info = std::move(v.info);
  o.active_until.set(v.active_until);
  o.is_interesting.set(v.is_interesting);
  o.is_reported.set(v.is_reported);
  o.is_tested = v.is_tested;
  o.recommendation_headers = std::move(v.recommendation_headers);
  return o;  // the stored group_id is not carried over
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
