#include "core/report/report.h"

#include <algorithm>

namespace zoral::report {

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
