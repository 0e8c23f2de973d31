#include "server/engine/shared_state.h"

#include <fmt/format.h>

#include <time.h>

#include <thread>
#include <utility>

#include "core/error/debug_text.h"
#include "core/logging/log.h"
#include "server/engine/durable_file.h"

namespace zoral::server {
namespace {

template <class T>
std::vector<T> drain(const ResultChannel<T>& channel) {
  std::vector<T> out;
  out.reserve(channel.len());
  for (;;) {
    auto taken = channel.take();
    if (auto* item = std::get_if<T>(&taken)) out.push_back(std::move(*item));
    else break;
  }
  return out;
}

template <class T>
void offer_all(const ResultChannel<T>& channel, std::vector<T>& items) {
  for (T& item : items) channel.try_send(std::move(item));
}

std::string state_temporary(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1) {
    return path + ".state.new";
  }
  return path.substr(0, dot) + ".state.new";
}

}  // namespace

SharedState::Parts::Parts(std::shared_ptr<const Settings> s, std::shared_ptr<const HostContextFactory> f)
    : settings(std::move(s)), files(settings->core.engine.context_path, std::move(f)) {
  const QueueSettings& q = settings->core.engine.queue;
  input_queue = std::make_unique<InputQueue>(q.global_in_memory_capacity, q.global_in_memory_capacity_kind,
                                             q.amortization);
  handles.user_rules_enabled->value = settings->core.engine.user_rules.enabled.value_or(false);
  handles.whitelist = whitelist::load_at_startup(settings->core.engine.whitelist_global_path,
                                                 settings->core.engine.whitelist_local_path);
  if (log::enabled(log::Level::Debug)) {
    std::shared_lock lock(handles.whitelist->lock);
    log::debug("Whitelist content: {}", handles.whitelist->value.debug_text());
  }
}

std::unique_ptr<HostContext> SharedState::load_host_context(const HostKey& key) const {
  std::unique_ptr<HostContext> c = p_->files.load(key);
  if (c) c->attach_shared(p_->handles);
  return c;
}

SharedState SharedState::from_config(std::shared_ptr<const Settings> settings,
                                     std::shared_ptr<const HostContextFactory> factory, std::string executable_hash) {
  return SharedState(std::make_shared<Parts>(std::move(settings), std::move(factory)), std::move(executable_hash));
}

HostLock SharedState::wait_lock_host(const HostKey& key) const {
  std::shared_ptr<HeldContext> held;
  {
    SingleHostContext& host = p_->host;
    std::lock_guard holder(host.mu);
    if (!host.slot || host.slot->machine_id != key.machine_id) {
      if (host.slot) {
        // A context leaves memory only after it has been written.
        std::shared_ptr<HeldContext> old = host.slot->held;
        std::lock_guard old_lock(old->mu);
        auto written = dump_host_context_to_file(host.slot->machine_id, *old->context);
        if (written) log::info("[machine_id: {}] Dumped host context", host.slot->machine_id);
        else log::error("[machine_id: {}] Failed to dump context: {}", host.slot->machine_id, written.error().to_string());
      }
      auto fresh = std::make_shared<HeldContext>();
      fresh->context = load_host_context(key);
      host.slot = SingleHostContext::Slot{key.machine_id, key.platform, std::move(fresh)};
    }
    held = host.slot->held;
  }
  std::unique_lock lock(held->mu, std::try_to_lock);
  if (lock.owns_lock()) return HostLock(std::move(held), std::move(lock));
  for (int32_t tries = 0;;) {
    bool got = lock.try_lock();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ++tries;
    if (tries % 100 == 0) {
      log::error("[machine_id: {}] Wait for host's lock is {}ms long.", key.machine_id, int64_t{tries} * 10);
    }
    if (got) return HostLock(std::move(held), std::move(lock));
  }
}

void SharedState::push_marks(std::vector<NewMarkReport> marks) const {
  for (NewMarkReport& m : marks) {
    if (!p_->marks.is_full()) {
      p_->marks.try_send(std::move(m));
      continue;
    }
    p_->marks.counter().fetch_add(1);
    int64_t warned = p_->marks_full_warned_at.load();
    int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::system_clock::now().time_since_epoch()).count();
    if (warned != 0 && now - warned < 61) continue;
    p_->marks_full_warned_at.store(now);
    log::warn("Outgoing marks queue is full! Current and following marks will be dropped...");
  }
}

void SharedState::push_requests(std::vector<OutgoingRequest> requests) const {
  for (OutgoingRequest& r : requests) {
    if (!p_->requests.is_full()) p_->requests.try_send(std::move(r));
    else log::warn("Outgoing requests queue is full! Current and following requests will be dropped...");
  }
}

void SharedState::push_solvane_verdicts(std::vector<SolvaneFileVerdictReport> verdicts) const {
  for (SolvaneFileVerdictReport& v : verdicts) {
    if (!p_->solvane_verdicts.is_full()) p_->solvane_verdicts.try_send(std::move(v));
    else log::warn("Solvane verdicts queue is full! Current and following verdicts will be dropped...");
  }
}

void SharedState::dump_context() const {
  SingleHostContext& host = p_->host;
  std::unique_lock holder(host.mu, std::try_to_lock);
  if (!holder.owns_lock()) {
    log::error("Failed to lock context for dump");
    return;
  }
  if (!host.slot) return;
  std::shared_ptr<HeldContext> held = host.slot->held;
  const std::string& m = host.slot->machine_id;
  std::unique_lock lock(held->mu, std::try_to_lock);
  if (!lock.owns_lock()) {
    log::error("[machine_id: {}] Failed to lock context for dump", m);
    return;
  }
  auto written = dump_host_context_to_file(m, *held->context);
  if (written) log::info("[machine_id: {}] Dumped host context", m);
  else log::error("[machine_id: {}] Failed to dump context: {}", m, written.error().to_string());
}

void SharedState::add_worker_batch(size_t worker, uint64_t raw) const {
  {
    std::unique_lock lock(p_->worker_batches_mu);
    p_->worker_batches[worker] += 1;
  }
  std::unique_lock lock(p_->worker_raw_events_mu);
  p_->worker_raw_events[worker] += raw;
}

void SharedState::add_worker_cpu_time(size_t worker, std::optional<uint64_t> nanos) const {
  std::unique_lock lock(p_->worker_cpu_time_mu);
  auto& entry = p_->worker_cpu_time[worker];
  if (nanos) entry += *nanos;
}

uint64_t SharedState::worker_batches(size_t worker) const {
  std::shared_lock lock(p_->worker_batches_mu);
  auto it = p_->worker_batches.find(worker);
  return it == p_->worker_batches.end() ? 0 : it->second;
}

std::optional<ContextSizes> SharedState::held_context_sizes() const {
  SingleHostContext& host = p_->host;
  std::lock_guard holder(host.mu);
  if (!host.slot || !host.slot->held) return std::nullopt;
  std::lock_guard context(host.slot->held->mu);
  if (!host.slot->held->context) return std::nullopt;
  return host.slot->held->context->sizes();
}

void SharedState::add_exec_time_stats(const plugins::ExecutionTimeStats& batch, plugins::Nanos duration) const {
  std::unique_lock lock(p_->exec_time_stats_mu);
  p_->exec_time_stats.merge_batch(batch, duration);
}

plugins::ExecutionTimeSummary SharedState::take_exec_time_stats() const {
  // Copied and emptied under one lock, so no batch folded in between is lost.
  std::unique_lock lock(p_->exec_time_stats_mu);
  plugins::ExecutionTimeSummary out = p_->exec_time_stats;
  p_->exec_time_stats.reset();
  return out;
}

void SharedState::add_await_requests(const types::AwaitRequestsCounter& counts) const {
  if (counts.table().empty()) return;
  std::unique_lock lock(p_->await_requests_mu);
  p_->await_requests.merge_with(counts);
}

types::AwaitRequestsCounter SharedState::await_requests() const {
  std::shared_lock lock(p_->await_requests_mu);
  return p_->await_requests;
}

void SharedState::clear_await_requests() const {
  std::unique_lock lock(p_->await_requests_mu);
  p_->await_requests.clear();
}

DupMachineId SharedState::dup_machine_ids() const {
  std::shared_lock lock(p_->dup_machine_ids_mu);
  return p_->dup_machine_ids;
}

void SharedState::set_dup_machine_ids(DupMachineId value) const {
  std::unique_lock lock(p_->dup_machine_ids_mu);
  p_->dup_machine_ids = std::move(value);
}

std::chrono::steady_clock::time_point SharedState::swap_last_heartbeat(std::chrono::steady_clock::time_point now) const {
  std::lock_guard lock(p_->last_heartbeat_mu);
  return std::exchange(p_->last_heartbeat, now);
}

std::optional<uint64_t> SharedState::process_cpu_time() const {
  std::shared_lock lock(p_->process_cpu_time_mu);
  return p_->process_cpu_time;
}

void SharedState::set_process_cpu_time(std::optional<uint64_t> nanos) const {
  std::unique_lock lock(p_->process_cpu_time_mu);
  p_->process_cpu_time = nanos;
}

std::optional<uint64_t> SharedState::new_process_cpu_time() {
  timespec ts{};
  if (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) {
    log::error("Cannot initialize process cpu_time: {}", IoError::last().to_string());
    return std::nullopt;
  }
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

SharedState::WorkerInterval SharedState::take_worker_interval() const {
  WorkerInterval out;
  {
    std::unique_lock lock(p_->worker_batches_mu);
    out.batches.swap(p_->worker_batches);
  }
  {
    std::unique_lock lock(p_->worker_raw_events_mu);
    out.raw_events.swap(p_->worker_raw_events);
  }
  std::unique_lock lock(p_->worker_cpu_time_mu);
  out.cpu_time.swap(p_->worker_cpu_time);
  return out;
}

void SharedState::set_state_path(std::optional<std::string> path) const {
  std::lock_guard lock(p_->state_path_mu);
  p_->state_path = std::move(path);
}

void SharedState::set_last_persistent_dump(std::chrono::steady_clock::time_point t) const {
  std::unique_lock lock(p_->last_persistent_dump_mu);
  p_->last_persistent_dump = t;
}

bool SharedState::should_dump_persistent_state() const {
  {
    std::shared_lock lock(p_->last_persistent_dump_mu);
    if (std::chrono::steady_clock::now() - p_->last_persistent_dump < kPersistentDumpInterval) return false;
  }
  std::unique_lock lock(p_->last_persistent_dump_mu);
  p_->last_persistent_dump = std::chrono::steady_clock::now();
  return true;
}

PersistentSharedState SharedState::export_partial_persistent_state() const {
  PersistentSharedState s;
  s.ip_addresses = p_->ip_addresses.export_forward();
  for (auto& [k, v] : p_->live_config.snapshot()) s.live_config.insert_or_assign(k, v);
  s.reports_counter = p_->reports_counter.load();
  std::lock_guard lock(p_->last_queue_dump_at_mu);
  s.last_queue_dump_at = p_->last_queue_dump_at;
  return s;
}

PersistentSharedState SharedState::export_persistent_state() const {
  std::vector<NewMarkReport> marks = drain(p_->marks);
  std::vector<OutgoingRequest> requests = drain(p_->requests);
  std::vector<SolvaneFileVerdictReport> verdicts = drain(p_->solvane_verdicts);
  PersistentSharedState s = export_partial_persistent_state();
  s.marks = std::move(marks);
  s.requests = std::move(requests);
  s.solvane_verdicts = std::move(verdicts);
  return s;
}

void SharedState::load_persistent_state(PersistentSharedState s) const {
  offer_all(p_->marks, s.marks);
  offer_all(p_->requests, s.requests);
  p_->ip_addresses.load(s.ip_addresses);
  p_->reports_counter.store(s.reports_counter);
  offer_all(p_->solvane_verdicts, s.solvane_verdicts);
  std::unique_lock live(p_->live_config.mutex());
  for (auto& [k, v] : s.live_config) p_->live_config.insert_locked(k, std::move(v));
  std::lock_guard dump_at(p_->last_queue_dump_at_mu);
  p_->last_queue_dump_at = s.last_queue_dump_at;
}

void SharedState::dump_persistent_state(bool partial) const {
  std::lock_guard lock(p_->state_path_mu);
  if (!p_->state_path) return;
  const std::string& path = *p_->state_path;
  PersistentSharedState s = partial ? export_partial_persistent_state() : export_persistent_state();
  auto written = replace_file(state_temporary(path), path, s.to_json());
  if (!written) {
    log::error("Unable to write shared state dump: {}, located at {}", written.error().to_string(), path);
    // Results taken for the file go back to their channels rather than being lost.
    offer_all(p_->marks, s.marks);
    offer_all(p_->requests, s.requests);
    offer_all(p_->solvane_verdicts, s.solvane_verdicts);
    return;
  }
  log::info("Dumped shared state to: {}", path);
}

void SharedState::restore_persistent_state() const {
  std::lock_guard lock(p_->state_path_mu);
  if (!p_->state_path) return;
  const std::string& path = *p_->state_path;
  auto text = read_whole_file(path);
  if (!text) {
    log::error("Unable to locate shared state restore file at {}: {}", path, text.error().to_string());
    return;
  }
  std::vector<std::string> skipped;
  auto s = PersistentSharedState::from_json(*text, &skipped);
  if (!s) {
    log::error("Unable to restore shared state from file at {}: {}", path, s.error().to_string());
    auto aside = set_aside(path);
    if (aside) log::error("Set aside unreadable shared state file as {}", *aside);
    else log::error("Unable to set aside unreadable shared state file {}: {}", path, aside.error().to_string());
    return;
  }
  for (const std::string& what : skipped) log::error("Skipped unreadable shared state entry at {}: {}", path, what);
  load_persistent_state(std::move(s).value());
  log::info("Loaded shared state from file: {}", path);
}

}  // namespace zoral::server
