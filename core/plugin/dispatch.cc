#include "core/plugin/dispatch.h"

#include <fmt/format.h>
#include <time.h>

#include <string>

#include "core/logging/log.h"

namespace zoral::plugins {
namespace {

constexpr std::string_view kTarget = "zoral::plugins";

void log_error(std::string text) {
  log::event(log::Level::Error, std::move(text), {}, std::source_location::current(), kTarget);
}

Nanos thread_cpu_now() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<Nanos>(ts.tv_sec) * 1'000'000'000u + static_cast<Nanos>(ts.tv_nsec);
}

// Runs one plugin call; a throw is contained. With timing, a call that did work or failed is
// recorded. Returns false when the call failed.
template <class Call>
bool run_guarded(Call&& call, bool measure, std::string_view plugin, std::string_view kind, PluginExecResult& out) {
  Nanos start = measure ? thread_cpu_now() : 0;
  bool worked = false;
  bool failed = false;
  try {
    worked = call();
  } catch (...) {
    failed = true;
  }
  if (measure && (worked || failed)) out.append(plugin, kind, thread_cpu_now() - start);
  return !failed;
}

const std::vector<std::string_view>& supported_versions() {
  static const std::vector<std::string_view> versions = [] {
    std::vector<std::string_view> v;
    for (std::string_view list : {std::string_view("fake,24,25,26,27,28,29,32,33,34,35,36,37,38,39,40,41,42,43,44,45,"
                                                   "46,47,48,49,50,51,52,53,54,55,56,57,58,59,60,61"),
                                  std::string_view("lin,proto"), std::string_view("mac,fake,1,proto")}) {
      size_t at = 0;
      while (at <= list.size()) {
        size_t comma = list.find(',', at);
        if (comma == std::string_view::npos) comma = list.size();
        v.push_back(list.substr(at, comma - at));
        at = comma + 1;
      }
    }
    return v;
  }();
  return versions;
}

constexpr std::string_view kMonitorKeys[] = {
    "fake,24,25,26,27,28,29,32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,50,51,52,53,54,55,56,57,58,59,"
    "60,61",
    "lin,proto", "mac,fake,1,proto"};

// Hands each released event to its signature; a missing signature's waiting events are dropped.
void replay_released(PluginHost& host, ReleasedEvents released, bool log_missing) {
  auto& table = host.signatures();
  for (auto& entry : released.entries) {
    for (auto& [name, events] : entry.by_signature) {
      if (events.empty()) continue;
      Signature* sig = table.find(name);
      if (sig == nullptr) {
        if (log_missing) {
          log_error(fmt::format("[machine_id: {}] unable to process delayed event: no signature {}, done events: {}",
                                host.machine_id(), name, events.size()));
          host.drop_delayed_of(name);
        }
        continue;
      }
      for (const Event& held : events) {
        // Contained like the ordinary pass: one faulty signature must not end the batch.
        try {
          sig->on_event(host, held, entry.reason);
        } catch (...) {
          log_error(fmt::format("[machine_id: {}] Signature processing {} panicked! Event id: {}. Trigger reason: {}",
                                host.machine_id(), name, held.meta.id, entry.reason.debug()));
        }
      }
    }
  }
}

}  // namespace

Result<ParsedBatch> parse_events(PluginHost& host, const Batch& batch, bool measure, const PluginsLiveConfig& live) {
  std::string_view monitor = batch.monitor();
  size_t sep = monitor.find('_');
  bool version_ok = false;
  if (sep != std::string_view::npos) {
    std::string_view second = monitor.substr(sep + 1);
    second = second.substr(0, second.find('_'));
    for (std::string_view v : supported_versions()) version_ok = version_ok || v == second;
  }
  if (!version_ok) return Error::msg(fmt::format("[machine_id: {}] Incorrect monitor version: {}", host.machine_id(), monitor));
  for (std::string_view key : kMonitorKeys) {
    Monitor* m = host.monitors().find(key);
    if (m == nullptr) continue;
    auto parsed = m->parse_events(host, batch, false, measure, live);
    if (parsed) return parsed;
  }
  return Error::msg(fmt::format("[machine_id: {}] Specified monitor {} is not found", host.machine_id(), monitor));
}

PluginExecResult on_helper_event(PluginHost& host, const Event& event, bool measure, const PluginsLiveConfig& live) {
  PluginExecResult result;
  std::string_view kind = measure ? event.e.variant_name() : std::string_view();
  for (const auto& [name, helper] : host.helpers()) {
    if (!live.disabled_helpers.empty() && live.disabled_helpers.contains(name)) continue;
    Helper* h = helper.get();
    if (!run_guarded([&] { return h->on_event(host, event); }, measure, name, kind, result)) {
      log_error(fmt::format("[machine_id: {}] Helper processing {} panicked! Event id: {}", host.machine_id(), name,
                            event.meta.id));
    }
  }
  return result;
}

PluginExecResult on_signature_event(PluginHost& host, const Event& event, const TriggerReason& trigger, bool measure,
                                    const PluginsLiveConfig& live) {
  if (ReleasedEvents released = host.take_released_events(); !released.empty()) {
    replay_released(host, std::move(released), true);
  }
  PluginExecResult result;
  std::string_view kind = measure ? event.e.variant_name() : std::string_view();
  for (Signature* sig : host.signatures().for_kind(event.e.kind().value)) {
    std::string_view name = sig->name();
    if (!live.disabled_signatures.empty() && live.disabled_signatures.contains(std::string(name))) continue;
    if (!run_guarded([&] { return sig->on_event(host, event, trigger); }, measure, name, kind, result)) {
      log_error(fmt::format("[machine_id: {}] Signature processing {} panicked! Event id: {}. Trigger reason: {}",
                            host.machine_id(), name, event.meta.id, trigger.debug()));
    }
  }
  return result;
}

PluginExecResult on_event_stateless(const SignatureTable& table, PluginHost& host, const Event& event,
                                    const TriggerReason& trigger, bool measure, const PluginsLiveConfig& live) {
  PluginExecResult result;
  std::string_view kind = measure ? event.e.variant_name() : std::string_view();
  for (const auto& [name, sig] : table) {
    if (!live.disabled_signatures.empty() && live.disabled_signatures.contains(name)) continue;
    Signature* s = sig.get();
    if (!run_guarded([&] { return s->on_event_stateless(host, event, trigger); }, measure, name, kind, result)) {
      log_error(fmt::format("[machine_id: {}] Stateless signature processing {} panicked! Event id: {}. Trigger reason: {}",
                            host.machine_id(), name, event.meta.id, trigger.debug()));
    }
  }
  return result;
}

void on_dead_host(PluginHost& host, const TriggerReason& reason) {
  if (reason.kind != TriggerReason::Kind::HostShutdown && reason.kind != TriggerReason::Kind::HostLost) {
    log_error(fmt::format("[machine_id: {}] Entered 'Signature::on_dead_host' with incorrect reason: {}, ignore that",
                          host.machine_id(), reason.debug()));
    return;
  }
  if (log::enabled(log::Level::Debug)) {
    log::event(log::Level::Debug,
               fmt::format("[machine_id: {}] Host is considered dead, reason: {}", host.machine_id(), reason.debug()),
               {}, std::source_location::current(), kTarget);
  }
  host.release_all_delayed(reason);
  ReleasedEvents released = host.take_released_events();
  // Every held event is judged under the dead-host reason, whatever it was released under.
  for (auto& entry : released.entries) entry.reason = reason;
  replay_released(host, std::move(released), false);
}

std::vector<report::ScoringReport> score(PluginHost& host, const std::vector<const SignatureTable*>& tables,
                                         const PluginsLiveConfig& live) {
  std::vector<report::ScoringReport> scores;
  for (const auto& [name, plugin] : host.scoring()) {
    if (live.disabled_scorings.contains(name)) continue;
    if (auto s = plugin->score(host, tables)) scores.push_back(std::move(*s));
  }
  return scores;
}

std::vector<report::SignatureReport> signature_reports(const SignatureTable& table, const PluginHost& host) {
  std::vector<report::SignatureReport> reports;
  for (const auto& [name, sig] : table) {
    if (auto r = sig->report(host.active_marks(name), host.history_marks(name))) reports.push_back(std::move(*r));
    if (auto r = sig->report(host.user_sigma_marks(name), {})) reports.push_back(std::move(*r));
  }
  return reports;
}

std::vector<report::NewMarkReport> new_brask_marks(const SignatureTable& table, const PluginHost& host,
                                                   const report::HostRef& ref) {
  std::vector<report::NewMarkReport> out;
  for (const auto& [name, sig] : table) {
    auto marks = host.current_marks(name);
    if (marks.empty()) continue;
    auto reports = sig->new_mark_reports(marks, ref);
    for (auto& r : reports) out.push_back(std::move(r));
  }
  return out;
}

void on_report(PluginHost& host, const report::Report& report) {
  for (const auto& [name, plugin] : host.reporting()) {
    try {
      (void)plugin->on_report(report);  // a reporting failure is not the batch's concern
    } catch (...) {
    }
  }
}

}  // namespace zoral::plugins
