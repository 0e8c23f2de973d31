// The mark defaults every signature shares: filtering and completing a new mark, storing it,
// reporting the marks, and reporting the new ones once.
#include <fmt/format.h>

#include <algorithm>

#include "core/logging/log.h"
#include "core/plugin/mark_filters.h"
#include "core/plugin/plugin_host.h"
#include "core/report/report.h"

namespace zoral::plugins {

MarkFilters& MarkFilters::instance() {
  static MarkFilters registry;
  return registry;
}

void MarkFilters::set(std::string cert_name, std::shared_ptr<const MarkFilterSet> filters) {
  std::unique_lock lock(mu_);
  by_cert_[std::move(cert_name)] = std::move(filters);
}

void MarkFilters::remove(std::string_view cert_name) {
  std::unique_lock lock(mu_);
  by_cert_.erase(std::string(cert_name));
}

bool MarkFilters::drops(std::string_view cert_name, const PluginHost& host, std::string_view signature,
                        const marks::Mark& mark) const {
  std::shared_lock lock(mu_);
  auto it = by_cert_.find(std::string(cert_name));
  return it != by_cert_.end() && it->second && it->second->drops(host, signature, mark);
}

namespace {

const std::string* own_platform_uid(const marks::GenericProcess& p, Platform platform) {
  if (static_cast<std::size_t>(platform) != p.v.index()) return nullptr;
  return std::visit(
      [](const auto& c) -> const std::string* {
        const auto& rec = c.value;
        if constexpr (requires { rec.value.find(""); }) {
          const serde::Value* id = rec.value.find("unique_id");
          return id && id->kind == serde::Kind::String ? &id->s : nullptr;
        } else {
          return &rec.unique_id;
        }
      },
      p.v);
}

// The recommendations a mark carries, each with its level, whatever form the mark keeps them in.
template <class Entry>
std::pair<const types::Recommendation*, types::RecomLevel> recommendation_of(const Entry& e) {
  if constexpr (requires { e.first; e.second; }) return {&e.first, e.second};
  else return {&e, types::RecomLevel::Low};
}

}  // namespace

bool Signature::is_process_event(const Event& event) {
  static constexpr std::string_view kNotProcess[] = {
      "AccountCreated", "UserLogon", "VssShadowcopyModification", "EvtLogNewGroupCreated", "EvtLogShareAdded",
      "EvtLogAddedToLocalGroup", "EvtLogPolicyChanged", "EvtLogServiceInstalled", "EvtLogFirewallSettingsChanged",
      "EvtLogLogClear", "EvtOperationPerformedOnObject", "TaskDisabled", "SessionChange", "GpoCreated", "GpoModified",
      "GpoDeleted", "WmiActivity"};
  const std::string_view kind = event.e.variant_name();
  if (std::find(std::begin(kNotProcess), std::end(kNotProcess), kind) != std::end(kNotProcess)) return false;
  if (kind == "TaskCreated") {
    const serde::Value tree = serde::to_value(event.e);
    const std::string text = serde::to_json(tree);
    // The task's origin names the event it came from.
    return text.find("EvtLogScheduleTaskCreated") == std::string::npos;
  }
  return true;
}

std::optional<marks::Mark> Signature::filter_mark(PluginHost& host, marks::Mark mark, bool reserved_group) const {
  if (MarkFilters::instance().drops(host.cert_name(), host, name(), mark)) return std::nullopt;
  const Platform platform = host.platform();
  if (reserved_group) {
    mark.process.reset();
    mark.group_id = 0;
  } else {
    if (!mark.process) mark.process = host.process_of_event(mark.event);
    if (!mark.group_id) {
      const std::string* uid = mark.process ? own_platform_uid(*mark.process, platform) : nullptr;
      if (uid) mark.group_id = host.group_of_process(*uid);
      else mark.group_id = host.group_of_process(mark.event.meta.process_unique_id).value_or(0);
    }
  }
  if (platform == Platform::Windows) {
    if (!reserved_group && is_process_event(mark.event) && mark.process) {
      const std::string* uid = own_platform_uid(*mark.process, Platform::Windows);
      if (uid && host.in_own_software_group(*uid)) return std::nullopt;
    }
    if (mark.group_id && host.is_interesting_group(*mark.group_id)) mark.is_interesting.set(true);
  }
  mark.host_timestamp = host.host_time();
  auto info = host.default_mark_info(mark);
  return marks::Mark::add_default_info(std::move(mark), std::move(info));
}

void Signature::insert_mark(PluginHost& host, marks::Mark mark, Duration active, bool reserved_group) const {
  if (log::enabled(log::Level::Trace))
    log::event(log::Level::Trace,
               fmt::format("[machine_id: {}] Inserted mark into '{}': {}", host.machine_id(), name(),
                           serde::debug(mark)),
               {}, std::source_location::current(), "zoral::plugins");
  auto kept = filter_mark(host, std::move(mark), reserved_group);
  if (!kept) return;
  if (marks::Marks* table = host.marks_table())
    table->insert_with_ttl(std::string(name()), std::move(*kept), mark_ttl(), active);
}

void Signature::insert_default_mark(PluginHost& host, marks::Mark mark) const {
  insert_mark(host, std::move(mark), active_ttl(), false);
}

void Signature::insert_reserved_group_mark(PluginHost& host, marks::Mark mark) const {
  insert_mark(host, std::move(mark), active_ttl(), true);
}

void Signature::insert_user_sigma_mark(PluginHost& host, marks::Mark mark) const {
  auto kept = filter_mark(host, std::move(mark), false);
  if (!kept) return;
  if (marks::Marks* table = host.marks_table()) table->insert_user_sigma_mark(std::string(name()), std::move(*kept));
}

std::optional<report::SignatureReport> Signature::report(const MarkList& active, const MarkList& history) const {
  if (active.empty()) return std::nullopt;
  report::SignatureReport r;
  r.description = description(active);
  for (const auto& m : active) r.marks.push_back(report::MarkReport::from(*m));
  for (const auto& m : history) {
    r.marks.push_back(report::MarkReport::from(*m));
    r.marks.back().displayed = false;
  }
  for (const auto& m : active) m->is_reported.set(true);
  for (const auto& m : history) m->is_reported.set(true);
  const auto static_mitre = mitre({});
  for (auto& mr : r.marks) mr.mitre.insert(mr.mitre.end(), static_mitre.begin(), static_mitre.end());
  r.families = families(active);
  r.ti_malware_id = ti_malware_ids();
  r.categories = categories();
  r.mitre = mitre(active);
  r.time = active.front()->event.meta.time;
  for (const auto& m : active) r.time = std::max(r.time, m->event.meta.time);
  if (const std::string_view id = uuid(); !id.empty()) r.guid = std::string(id);  // none: no guid key
  for (const auto& m : active) {
    if (!m->recommendation_headers) continue;
    for (const auto& entry : *m->recommendation_headers) {
      auto [rec, level] = recommendation_of(entry);
      types::RecommendationSources sources;
      sources.signature_names.insert(std::string(name()));
      sources.event_ids.insert(m->event.meta.id);
      sources.level = level;
      auto it = r.recommendations.find(*rec);
      if (it != r.recommendations.end()) it->second.add_from(std::move(sources));
      else r.recommendations.emplace(*rec, std::move(sources));
    }
  }
  r.severity = severity(active);
  r.name = std::string(name());
  r.displayed = true;
  return r;
}

std::vector<report::NewMarkReport> Signature::new_mark_reports(const MarkList& marks,
                                                               const report::HostRef& host) const {
  std::vector<report::NewMarkReport> out;
  for (const auto& m : marks) {
    if (!m->new_flag.get()) continue;
    m->new_flag.set(false);
    out.push_back(report::NewMarkReport::new_(*m, description(marks), std::string(name()), severity(marks),
                                              families(marks), ti_malware_ids(), categories(), mitre(marks), host));
  }
  return out;
}

}  // namespace zoral::plugins
