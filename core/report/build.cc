#include "core/report/build.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <random>

#include "core/report/process_marking.h"

namespace zoral::report {
namespace {

std::uint64_t whole_secs(SystemTime t) { return t.secs_since_epoch < 0 ? 0 : static_cast<std::uint64_t>(t.secs_since_epoch); }

std::unordered_set<std::string> used_processes(const std::vector<ScoringReport>& scores) {
  std::unordered_set<std::string> used;
  for (const ScoringReport& s : scores)
    if (s.used_processes) used.insert(s.used_processes->begin(), s.used_processes->end());
  return used;
}

std::vector<EventUserRuleInfo> user_rules(const std::vector<const marks::Mark*>& user_marks) {
  std::vector<EventUserRuleInfo> out;
  for (const marks::Mark* m : user_marks) {
    if (!m || m->info.empty()) continue;
    if (const auto* rule = std::get_if<5>(&m->info.front().v)) out.push_back(rule->value);
  }
  return out;
}

Info make_info(const HostInfo& host, const std::vector<ScoringReport>& scores) {
  Info i;
  i.hostname = host.hostname;
  i.machine_id = host.machine_id;
  i.cert_name = host.cert_name;
  i.verdict = std::any_of(scores.begin(), scores.end(), [](const ScoringReport& s) { return s.counts_for_verdict(); });
  i.timestamp = whole_secs(SystemTime::now());
  i.host_timestamp = whole_secs(host.time);
  i.pc_start_timestamp = whole_secs(host.last_pc_start_time);
  i.driver_version = host.driver_version;
  i.orvoreg = settings_from_command();
  i.report_id = new_report_id();
  return i;
}

std::vector<Ioc> distinct_iocs(const std::vector<SignatureReport>& signatures) {
  std::unordered_set<Ioc, types::ioc::IocHash> seen;
  std::vector<Ioc> out;
  for (const SignatureReport& s : signatures)
    for (const MarkReport& m : s.marks)
      for (const Ioc& i : m.iocs)
        if (seen.insert(i).second) out.push_back(i);
  return out;
}

std::vector<RecommendationReport> merged_recommendations(const std::vector<SignatureReport>& signatures) {
  RecommendationMap merged;
  for (const SignatureReport& s : signatures)
    for (const auto& [rec, sources] : s.recommendations) {
      auto [it, fresh] = merged.try_emplace(rec);  // a new key starts at the lowest level
      types::RecommendationSources copy = sources;
      it->second.add_from(std::move(copy));
    }
  std::vector<RecommendationReport> out;
  out.reserve(merged.size());
  for (auto& [rec, sources] : merged)
    out.push_back(RecommendationReport{rec.title, rec.resource, sources.level,
                                       {sources.event_ids.begin(), sources.event_ids.end()},
                                       {sources.signature_names.begin(), sources.signature_names.end()}});
  return out;
}

template <class P>
bool marked_by(const MarkReport& m, const std::string& id) {
  if (!m.process) return false;
  constexpr std::size_t kIndex = std::is_same_v<P, WindowsProcess> ? 0 : std::is_same_v<P, types::linux::Process> ? 1 : 2;
  const auto* p = std::get_if<kIndex>(&m.process->v);
  return p && ProcessAccess<P>::uid(p->value) == id;
}

template <class P>
IdTest displayed_test(const std::vector<SignatureReport>& signatures) {
  return [&signatures](const std::string& id) {
    for (const SignatureReport& s : signatures) {
      if (s.severity == 0) continue;
      for (const MarkReport& m : s.marks)
        if (marked_by<P>(m, id)) return true;
    }
    return false;
  };
}

template <class P, class R>
R build_posix(PosixHost<P> host, std::vector<ScoringReport> scores, std::vector<SignatureReport> signatures) {
  const auto used = used_processes(scores);
  R r;
  r.user_rules = user_rules(host.user_marks);
  r.info = make_info(host.info, scores);
  r.processes = std::move(host.processes);
  r.iocs = distinct_iocs(signatures);
  for (auto& [group, uids] : host.processes_by_group) r.groups[group].process_uids = std::move(uids);
  r.recommendations = merged_recommendations(signatures);
  r.scores = std::move(scores);
  r.signatures = std::move(signatures);
  mark_processes<P>(r.processes, used, displayed_test<P>(r.signatures));
  return r;
}

bool is_displayed(const std::vector<ScoringReport>& scores) {
  auto named_verdict = [&](std::string_view name) -> const ScoringReport* {
    for (const ScoringReport& s : scores)
      if (s.name == name && s.verdict) return &s;
    return nullptr;
  };
  if (named_verdict("simple") || named_verdict("simple_ng") || scores.empty()) return true;
  if (const ScoringReport* custom = named_verdict("custom_ng")) return custom->is_displayed;
  return true;
}

constexpr std::size_t kLongestScript = 500'000;

std::map<std::uint64_t, std::string> marked_scripts(const WindowsHost& host,
                                                    const std::vector<SignatureReport>& signatures) {
  std::map<std::uint64_t, std::string> out;
  if (!host.ready_script) return out;
  for (const SignatureReport& s : signatures) {
    if (s.name != "suspicious_powershell_etw") continue;
    for (const MarkReport& m : s.marks) {
      if (m.event.e.variant_name() != "Powershell") continue;
      const serde::Value tree = serde::to_value(m.event.e);
      const serde::Value* body = tree.find("Powershell");
      const serde::Value* id = body ? body->find("script_block_id") : nullptr;
      if (!id || id->kind != serde::Kind::U64 || out.count(id->u)) continue;
      if (auto text = host.ready_script(id->u); text && text->size() < kLongestScript) out.emplace(id->u, *text);
    }
  }
  return out;
}

IdTest windows_displayed_test(const std::vector<SignatureReport>& signatures) {
  return [&signatures](const std::string& id) {
    for (const SignatureReport& s : signatures) {
      if (s.severity == 0) continue;
      for (const MarkReport& m : s.marks) {
        if (s.name == "injection") {
          if (m.event.e.variant_name() != "Inject") return true;
          const serde::Value tree = serde::to_value(m.event.e);
          const serde::Value* body = tree.find("Inject");
          const serde::Value* src = body ? body->find("source_process_unique_id") : nullptr;
          if (src && src->kind == serde::Kind::String && src->s == id) return true;
        } else if (marked_by<WindowsProcess>(m, id)) {
          return true;
        }
      }
    }
    return false;
  };
}

std::string indented(const serde::Value& v) {
  return nlohmann::ordered_json::parse(serde::to_json(v)).dump(2);
}

}  // namespace

Report new_for_linux(LinuxHost host, std::vector<ScoringReport> scores, std::vector<SignatureReport> signatures) {
  Report r;
  r.v.emplace<1>(sz::Case<"Linux", LinuxReport>{
      LinuxReport{build_posix<types::linux::Process, PosixReport<types::linux::Process, GroupReport>>(
          std::move(host), std::move(scores), std::move(signatures))}});
  return r;
}

Report new_for_macos(MacosHost host, std::vector<ScoringReport> scores, std::vector<SignatureReport> signatures) {
  Report r;
  r.v.emplace<2>(sz::Case<"Macos", MacosReport>{MacosReport{build_posix<MacosProcess, PosixReport<MacosProcess, GroupReport>>(
      std::move(host), std::move(scores), std::move(signatures))}});
  return r;
}

Report new_for_windows(WindowsHost host, std::vector<ScoringReport> scores, std::vector<SignatureReport> signatures,
                       std::optional<std::vector<std::uint64_t>> alerted_groups) {
  const auto used = used_processes(scores);
  WindowsReport w;
  w.user_rules = user_rules(host.user_marks);
  w.is_displayed = is_displayed(scores);
  w.marked_scripts = marked_scripts(host, signatures);
  w.info = make_info(host.info, scores);
  w.iocs = distinct_iocs(signatures);
  w.recommendations = merged_recommendations(signatures);
  w.processes = std::move(host.processes);
  w.files = std::move(host.files);
  for (auto& [group, uids] : host.processes_by_group) {
    WindowsGroupReport g;
    g.process_uids = std::move(uids);
    g.is_common = host.common_groups.count(group);
    g.is_exclusive = host.exclusive_groups.count(group);
    g.is_ascetic = host.ascetic_groups.count(group);
    g.is_ignored = host.ignored_groups.count(group);
    g.is_qor = host.qor_groups.count(group);
    w.groups.emplace(group, std::move(g));
  }
  w.new_groups = std::move(host.new_groups);
  w.alerted_groups = alerted_groups.value_or(std::vector<std::uint64_t>{});
  w.is_artificial = false;
  w.scores = std::move(scores);
  w.signatures = std::move(signatures);
  mark_processes<WindowsProcess>(w.processes, used, windows_displayed_test(w.signatures));
  Report r;
  r.v.emplace<0>(sz::Case<"Windows", WindowsReport>{std::move(w)});
  return r;
}

Report report_new(HostSnapshot host, std::vector<ScoringReport> scores, std::vector<SignatureReport> signatures,
                  std::optional<std::vector<std::uint64_t>> alerted_groups) {
  switch (host.index()) {
    case 0: return new_for_windows(std::move(std::get<0>(host)), std::move(scores), std::move(signatures),
                                   std::move(alerted_groups));
    case 1: return new_for_linux(std::move(std::get<1>(host)), std::move(scores), std::move(signatures));
    default: return new_for_macos(std::move(std::get<2>(host)), std::move(scores), std::move(signatures));
  }
}

std::string new_report_id() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::uint64_t hi = rng(), lo = rng();
  hi = (hi & 0xffffffffffff0fffull) | 0x0000000000004000ull;  // version 4
  lo = (lo & 0x3fffffffffffffffull) | 0x8000000000000000ull;  // RFC 4122 variant
  char buf[37];
  std::snprintf(buf, sizeof buf, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(hi >> 32),
                static_cast<unsigned>((hi >> 16) & 0xffff), static_cast<unsigned>(hi & 0xffff),
                static_cast<unsigned>(lo >> 48), static_cast<unsigned long long>(lo & 0xffffffffffffull));
  return buf;
}

bool settings_from_command() {
  static const bool found = [] {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string arg;
    while (std::getline(in, arg, '\0'))
      if (arg == "-r") return true;
    return false;
  }();
  return found;
}

std::string generate_json_schema_for_mark() { return indented(serde::root_schema_for<NewMarkReport>()); }
std::string generate_json_schema_for_report() { return indented(serde::root_schema_for<Report>()); }
std::string generate_json_schema_for_events() {
  serde::Value s = serde::root_schema_for<types::events::Events>();
  if (const serde::Value* t = s.find("title"); !t || t->s != "Events") s.set("title", serde::Value::string("Events"));
  return indented(s);
}

}  // namespace zoral::report
