#include "core/report/report.h"

#include <algorithm>

#include "core/serde/enums_impl.h"

namespace zoral::report {
namespace detail {

void set_write_only(Value& schema, std::initializer_list<std::string_view> names) {
  Value* props = const_cast<Value*>(schema.find("properties"));
  if (!props) return;
  for (std::string_view n : names)
    if (Value* p = const_cast<Value*>(props->find(n))) p->set("writeOnly", Value::boolean(true));
}

void add_property(Value& schema, std::string_view name, Value property, bool required) {
  Value* props = const_cast<Value*>(schema.find("properties"));
  if (!props) props = &schema.set("properties", Value::object());
  props->set(std::string(name), std::move(property));
  if (!required) return;
  Value* req = const_cast<Value*>(schema.find("required"));
  if (!req) req = &schema.set("required", Value::array());
  for (const Value& r : req->items)
    if (r.s == name) return;
  req->push(Value::string(std::string(name)));
}

Value bool_schema(std::string_view description) {
  Value s = sz::type_schema("boolean");
  if (!description.empty()) s.set("description", Value::string(std::string(description)));
  return s;
}

void ScoringPatch::patch(Value& s, sz::SchemaGenerator& g) {
  Value groups = sz::type_schema("object");
  groups.set("additionalProperties", g.subschema_for<ScoringReport>());
  add_property(s, "groups", sz::nullable(std::move(groups)), false);
  Value consider = bool_schema();
  consider.set("writeOnly", Value::boolean(true));
  add_property(s, "consider", std::move(consider), true);
  add_property(s, "is_user_sigma", bool_schema(), true);
}

void MarkReportPatch::patch(Value& s, sz::SchemaGenerator&) {
  set_write_only(s, {"event", "external_event", "external_event_grpc"});
  Value new_flag = bool_schema();
  new_flag.set("writeOnly", Value::boolean(true));
  add_property(s, "new", std::move(new_flag), true);
  Value reported = sz::nullable(sz::type_schema("boolean"));
  reported.set("description", Value::string("Indicates that given mark was already included in report, used in "
                                             "artificial reports generation"));
  reported.set("writeOnly", Value::boolean(true));
  add_property(s, "is_reported", std::move(reported), false);
}

}  // namespace detail

void ScoringReport::Codec::write(const ScoringReport& r, std::string& out) {
  using sz::Codec;
  bool first = true;
  auto key = [&](std::string_view k) {
    if (!first) out += ',';
    first = false;
    sz::write_string(out, k);
    out += ':';
  };
  out += '{';
  key("name"), Codec<std::string>::write(r.name, out);
  key("score"), Codec<float>::write(r.score, out);
  key("verdict"), Codec<bool>::write(r.verdict, out);
  if (r.category) key("category"), Codec<std::string>::write(*r.category, out);
  if (r.old_score) key("old_score"), Codec<float>::write(*r.old_score, out);
  if (r.old_verdict) key("old_verdict"), Codec<bool>::write(*r.old_verdict, out);
  if (r.user_score) key("user_score"), Codec<float>::write(*r.user_score, out);
  if (r.user_verdict) key("user_verdict"), Codec<bool>::write(*r.user_verdict, out);
  if (r.groups) {
    key("groups");
    out += '{';
    bool f = true;
    for (const auto& [k, g] : *r.groups) {
      if (!f) out += ',';
      f = false;
      sz::write_string(out, k);
      out += ':';
      write(g, out);
    }
    out += '}';
  }
  if (r.used_processes) key("used_processes"), Codec<std::set<std::string>>::write(*r.used_processes, out);
  if (r.alerted_groups)
    key("alerted_groups"), Codec<std::map<std::uint64_t, std::set<std::string>>>::write(*r.alerted_groups, out);
  key("is_displayed"), Codec<bool>::write(r.is_displayed, out);
  key("ml_report"), Codec<std::vector<MLReport>>::write(r.ml_report, out);
  if (r.is_user_sigma) key("is_user_sigma"), out += "true";
  out += '}';
}

ScoringReport ScoringReport::new_(std::string name) {
  ScoringReport r;
  r.name = std::move(name);
  return r;
}

const Info& Report::info() const {
  return std::visit([](const auto& c) -> const Info& { return c.value.info; }, v);
}

namespace {

// Removes a member of an object value, if there.
void erase_member(sz::Value& object, std::string_view key) {
  std::erase_if(object.members, [&](const sz::Member& m) { return m.key == key; });
}

// A payload kept in its stored form, or its own record: both are trimmed the same way.
template <class P>
void drop_content(P& p) {
  if constexpr (requires { p.value.members; }) erase_member(p.value, "content");
  else if constexpr (requires { p.content.reset(); }) p.content.reset();
}
template <class P>
void empty_content(P& p) {
  if constexpr (requires { p.content.kind; }) {
    p.content = {};
    p.content.kind = decltype(p.content.kind)::Encoded;
  } else if constexpr (requires { p.value.members; }) {
    p.value.set("content", sz::Value::object()).set("Encoded", sz::Value::string(""));
  }
}
template <class P>
void drop_process_environment(P& p) {
  if constexpr (requires { p.value.members; }) {
    if (sz::Value* proc = const_cast<sz::Value*>(p.value.find("process")); proc && proc->kind == sz::Kind::Object)
      erase_member(*proc, "environment");
  } else if constexpr (requires { p.process.environment.reset(); }) {
    p.process.environment.reset();
  }
}

void trim_event(types::events::Event& event) {
  const std::string_view kind = event.e.variant_name();
  std::visit(
      [&](auto& payload) {
        if (kind == "FileChanged") drop_content(payload);
        else if (kind == "FileContentChecked") empty_content(payload);
        else if (kind == "ProcessCreated" || kind == "ProcessChecked") drop_process_environment(payload);
      },
      event.e.v);
}

void drop_environment(MarkProcess& process) {
  std::visit(
      [](auto& c) {
        auto& p = c.value;
        if constexpr (requires { p.value.members; }) erase_member(p.value, "environment");
        else if constexpr (requires { p.environment.reset(); }) p.environment.reset();
      },
      process.v);
}

std::optional<marks::JsonValue> event_external(const types::events::Event& e) {
  if (!e.external_event.value) return std::nullopt;
  return marks::JsonValue{*e.external_event.value};
}

}  // namespace

MarkReport MarkReport::from(const marks::Mark& mark) {
  MarkReport r;
  r.event = mark.event;
  trim_event(r.event);
  r.external_event_grpc = marks::Mark::extract_grpc_external_event(mark);
  if (!r.external_event_grpc && mark.external_event) r.external_event = mark.external_event;
  if (mark.process) {
    r.process = *mark.process;
    drop_environment(*r.process);
  }
  r.group_id = mark.group_id;
  r.severity = mark.severity;
  r.description = mark.description;
  r.families = mark.families;
  r.ti_malware_id = mark.ti_malware_id;
  r.category = mark.category;
  r.reason = mark.reason;
  r.mitre = mark.mitre;
  r.event_ids.assign(mark.event_ids.begin(), mark.event_ids.end());
  r.iocs.assign(mark.iocs.begin(), mark.iocs.end());
  r.info = mark.info;
  r.time = mark.event.meta.time;
  // Each flag is read under its own lock, in the order new, is_reported, is_interesting.
  r.new_ = mark.new_flag.get();
  r.is_reported = mark.is_reported.get();
  r.is_interesting = mark.is_interesting.get() == std::optional<bool>(true);
  r.displayed = true;
  r.is_reserved_group = mark.group_id == std::optional<std::uint64_t>(0);
  return r;
}

NewMarkReport NewMarkReport::new_(const marks::Mark& mark, types::LazyString description, std::string name,
                                  std::int32_t severity, std::vector<std::string> families,
                                  std::vector<std::string> ti_malware_ids, std::vector<std::string> categories,
                                  std::vector<std::string> mitre, const HostRef& host) {
  NewMarkReport r;
  r.EventId = mark.event.meta.id;
  r.EventIds.assign(mark.event_ids.begin(), mark.event_ids.end());
  r.Description = std::move(description);
  r.Name = std::move(name);
  r.Severity = severity;
  r.SignatureFamilies = std::move(families);
  r.SignatureTiMalwareId = std::move(ti_malware_ids);
  r.SignatureCategories = std::move(categories);
  r.SignatureMitre = std::move(mitre);
  r.MarkDescription = mark.description;
  r.MarkSeverity = mark.severity;
  r.MachineId = host.machine_id;
  r.ExternalEventGrpc = marks::Mark::extract_grpc_external_event(mark);
  if (!r.ExternalEventGrpc) r.ExternalEvent = event_external(mark.event);
  return r;
}

}  // namespace zoral::report

namespace zoral::serde {
template struct Codec<report::MLReport>;
template struct Codec<report::ScoringReportFields>;
template struct Codec<report::MarkReportFields>;
template struct Codec<report::SignatureReportFields>;
template struct Codec<report::Info>;
template struct Codec<report::GroupReport>;
template struct Codec<report::WindowsGroupReport>;
template struct Codec<report::RecommendationReport>;
template struct Codec<report::PosixReport<types::linux::Process, report::GroupReport>>;
template struct Codec<report::PosixReport<report::MacosProcess, report::GroupReport>>;
template struct Codec<report::WindowsReportFields>;
template struct Codec<report::ReportBody>;
template struct Codec<report::NewMarkReport>;
}  // namespace zoral::serde
