#include "core/plugin/process.h"

#include "core/plugin/group_marks_purge.h"

#include <fmt/format.h>

#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "core/logging/log.h"

namespace zoral::plugins {
namespace {

constexpr std::size_t kShutdownKind = 39;
constexpr std::size_t kNetworkConnectionKind = 23;

struct StoredTimes {
  std::shared_mutex lock;
  std::unordered_map<std::string, SystemTime> times;
};
struct StoredCounter {
  std::shared_mutex lock;
  std::map<std::string, std::uint64_t> counts;
};
StoredTimes& stored_times() {
  static StoredTimes t;
  return t;
}
StoredCounter& stored_counter() {
  static StoredCounter c;
  return c;
}

void track_event_time(const std::string& machine_id, SystemTime time, std::atomic<std::uint64_t>* buried) {
  std::optional<SystemTime> last;
  {
    std::shared_lock lock(stored_times().lock);
    auto it = stored_times().times.find(machine_id);
    if (it != stored_times().times.end()) last = it->second;
  }
  if (last && time < *last) {
    if (buried) buried->fetch_add(1);
    std::unique_lock lock(stored_counter().lock);
    ++stored_counter().counts[machine_id];
  }
  std::unique_lock lock(stored_times().lock);
  stored_times().times[machine_id] = time;  // an older time moves the stored one back
}

struct Verdicts {
  std::vector<report::ScoringReport> host, user_sigma;
};

Verdicts split(std::vector<report::ScoringReport> scores) {
  Verdicts v;
  for (auto& s : scores) (s.is_user_sigma ? v.user_sigma : v.host).push_back(std::move(s));
  return v;
}

bool any_verdict(const std::vector<report::ScoringReport>& scores) {
  for (const auto& s : scores)
    if (s.counts_for_verdict()) return true;
  return false;
}

void alerted_and_used(const std::vector<report::ScoringReport>& scores, std::unordered_set<std::uint64_t>& alerted,
                      std::unordered_set<std::string>& used) {
  for (const auto& s : scores) {
    if (s.alerted_groups)
      for (const auto& [g, _] : *s.alerted_groups) alerted.insert(g);
    if (s.used_processes) used.insert(s.used_processes->begin(), s.used_processes->end());
  }
}

report::HostRef host_ref(const PluginHost& host) {
  return {std::string(host.machine_id())};
}

std::vector<types::SolvaneFileVerdictReport> hand_over_verdicts(PluginHost& host) {
  auto verdicts = host.take_file_verdicts();
  for (auto& v : verdicts)
    if (!v.path.empty()) v.machine_id = std::string(host.machine_id());
  return verdicts;
}

// The host report when due: signature reports, build, hand to the reporting plugins, age marks.
std::optional<report::Report> host_report(PluginHost& host, const std::vector<report::ScoringReport>& all,
                                          std::vector<report::ScoringReport> scores, bool test_mode,
                                          const ProcessShared& shared, bool with_reserved, SystemTime now) {
  std::unordered_set<std::uint64_t> alerted;
  std::unordered_set<std::string> used;
  alerted_and_used(all, alerted, used);
  auto sigs = signature_reports(host.signatures(), host);
  if (with_reserved && shared.modules) {
    std::shared_lock lock(shared.modules->lock());
    for (const SignatureTable* t : shared.modules->reserved_modules()) {
      auto more = signature_reports(*t, host);
      for (auto& r : more) sigs.push_back(std::move(r));
    }
  }
  if (!shared.reports) return std::nullopt;
  report::Report r = shared.reports->build(host, std::move(scores), std::move(sigs),
                                           std::vector<std::uint64_t>(alerted.begin(), alerted.end()));
  on_report(host, r);
  if (!test_mode) host.age_reported_marks(now, alerted, used);
  return r;
}

}  // namespace

std::map<std::string, std::uint64_t> stored_event_times_counter() {
  std::shared_lock lock(stored_counter().lock);
  return stored_counter().counts;
}

BatchOutcome process(PluginHost& host, const Batch& batch, bool test_mode, bool measure, bool extra_reports,
                     const PluginsLiveConfig& live, const ProcessShared& shared) {
  (void)extra_reports;  // only Windows hosts have the alerted-group reports
  host.set_identity(batch.machine_id(), batch.cert_name());
  std::string cert_name(batch.cert_name());

  auto parsed = parse_events(host, batch, measure, live);
  if (!parsed) return std::move(parsed).error();
  ParsedBatch& pb = parsed.value();
  if (pb.events.empty()) return std::monostate{};

  for (const auto& match : pb.user_rule_events) host.insert_user_mark(match);
  for (const Event& e : pb.events) {
    if (!e.meta.hostname.empty()) {
      host.set_hostname(e.meta.hostname);
      break;
    }
  }
  if (pb.batch_time) {
    host.update_platform(*pb.batch_time);
    for (const auto& [_, p] : host.helpers()) p->update(*pb.batch_time);
    for (const auto& [_, p] : host.monitors()) p->update(*pb.batch_time);
    for (const auto& [_, p] : host.signatures()) p->update(*pb.batch_time);
    for (const auto& [_, p] : host.scoring()) p->update(*pb.batch_time);
    for (const auto& [_, p] : host.reporting()) p->update(*pb.batch_time);
    host.set_created_at_if_absent(*pb.batch_time);
  }

  ProcessedBatch out;
  out.exec_stats.set_adapter_times(pb.adapter_times);
  bool shutdown = false;
  for (const Event& e : pb.events) {
    if (e.meta.machine_id) {
      track_event_time(*e.meta.machine_id, e.meta.time, shared.buried_in_time);
      if (shared.registries) {
        if (e.e.kind().value == kNetworkConnectionKind && e.meta.certificate_name)
          shared.registries->register_ip(*e.meta.certificate_name, *e.meta.machine_id, e);
        shared.registries->register_host(*e.meta.machine_id, e.meta.hostname);
      }
    }
    out.exec_stats.extend_helpers(on_helper_event(host, e, measure, live));
    out.exec_stats.extend_signatures(e.meta.id, on_signature_event(host, e, TriggerReason::normal(), measure, live));
    shutdown = shutdown || e.e.kind().value == kShutdownKind;
  }

  std::shared_lock<std::shared_mutex> modules_lock;
  std::vector<const SignatureTable*> modules;
  if (shared.modules) {
    modules_lock = std::shared_lock(shared.modules->lock());
    modules = shared.modules->all_modules(cert_name);
  }
  for (const SignatureTable* m : modules)
    for (const Event& e : pb.events)
      out.exec_stats.extend_signatures(e.meta.id, on_event_stateless(*m, host, e, TriggerReason::normal(), measure, live));
  if (shutdown) on_dead_host(host, TriggerReason::host_shutdown());

  SystemTime now = pb.batch_time ? *pb.batch_time : SystemTime::now();

  std::vector<const SignatureTable*> tables{&host.signatures()};
  tables.insert(tables.end(), modules.begin(), modules.end());
  auto scores = score(host, tables, live);
  // Marks of the maker's own software groups go once such a group is judged; weigh again.
  if (purge_group_marks(host, scores)) scores = score(host, tables, live);
  Verdicts v = split(std::move(scores));
  report::HostRef ref = host_ref(host);
  out.new_marks = new_brask_marks(host.signatures(), host, ref);
  for (const SignatureTable* m : modules) {
    auto more = new_brask_marks(*m, host, ref);
    for (auto& r : more) out.new_marks.push_back(std::move(r));
  }
  if (modules_lock.owns_lock()) modules_lock.unlock();

  out.solvane_files = hand_over_verdicts(host);
  if (test_mode || any_verdict(v.host)) {
    out.report = host_report(host, v.host, v.host, test_mode, shared, true, now);
  }
  if (test_mode || any_verdict(v.user_sigma)) {
    std::vector<report::SignatureReport> sigs;
    if (shared.modules) {
      std::shared_lock lock(shared.modules->lock());
      if (const SignatureTable* m = shared.modules->module(cert_name)) sigs = signature_reports(*m, host);
    }
    if (shared.reports) {
      out.user_sigma_report = shared.reports->build(host, std::move(v.user_sigma), std::move(sigs), {});
      on_report(host, *out.user_sigma_report);
      if (!test_mode) host.clear_user_sigma_marks();
    }
  }
  out.requests = host.take_pending_requests();
  out.raw_events_count = pb.raw_events_count;
  out.events_count = pb.events.size();
  out.host_shutdown = shutdown;
  return out;
}

ProcessedBatch on_lost_host(PluginHost& host, bool test_mode, const PluginsLiveConfig& live,
                            const ProcessShared& shared) {
  on_dead_host(host, TriggerReason::host_lost());
  std::vector<const SignatureTable*> tables{&host.signatures()};
  auto scores = score(host, tables, live);  // kinds are not split here
  ProcessedBatch out;
  out.new_marks = new_brask_marks(host.signatures(), host, host_ref(host));
  if (test_mode || any_verdict(scores)) {
    out.report = host_report(host, scores, scores, test_mode, shared, false, SystemTime::now());
  }
  out.solvane_files = hand_over_verdicts(host);
  out.requests = host.take_pending_requests();
  return out;
}

}  // namespace zoral::plugins
