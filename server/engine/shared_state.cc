#include "server/engine/shared_state.h"

#include <fmt/format.h>

#include <time.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "core/error/debug_text.h"
#include "core/logging/log.h"
#include "server/engine/durable_file.h"

namespace zoral::server {
namespace {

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
  const settings::UserRulesSettings& user_rules = settings->core.engine.user_rules;
  handles.user_rules_enabled->value = user_rules.enabled.value_or(false);
  handles.user_rules_filters->publish(lucene::Lucene::from_file(user_rules.filters_path, true));
  handles.user_rules_signature->publish(lucene::Lucene::from_file(user_rules.signature_path, true));
  handles.whitelist = whitelist::load_at_startup(settings->core.engine.whitelist_global_path,
                                                 settings->core.engine.whitelist_local_path);
  if (log::enabled(log::Level::Debug)) log::debug("Whitelist content: {}", handles.whitelist->load()->debug_text());
  const settings::SuricataSettings& suricata = settings->core.engine.suricata;
  bool pcre = suricata.pcre_enabled.value_or(true);
  bool enabled = suricata.enabled.value_or(true);
  if (!enabled) log::info("Suricata is disabled by config.");
  handles.suricata->publish(suricata::Suricata::from_file(enabled, suricata.suricata_rules_path,
                                                          suricata.suricata_vars_yml_path,
                                                          suricata.fallback_vars_yml_path, pcre, true));
  log::debug("Suricata PCRE enabled: {}", pcre);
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

HostLock HostLock::wait(std::shared_ptr<HeldContext> held, std::string_view machine_id) {
  std::unique_lock lock(held->mu_, std::try_to_lock);
  if (lock.owns_lock()) return HostLock(std::move(held), std::move(lock));
  for (int32_t tries = 0;;) {
    bool got = lock.try_lock();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ++tries;
    if (tries % 100 == 0) {
      log::error("[machine_id: {}] Wait for host's lock is {}ms long.", machine_id, int64_t{tries} * 10);
    }
    if (got) return HostLock(std::move(held), std::move(lock));
  }
}

std::shared_ptr<HeldContext> SingleHostContext::hold(const HostKey& key, const Load& load, const Write& write) {
  std::lock_guard holder(mu_);
  if (!slot_ || slot_->machine_id != key.machine_id) {
    if (slot_) {
      // A context leaves memory only after it has been written.
      bool written;
      {
        std::lock_guard old_lock(slot_->held->mu_);
        written = write(slot_->machine_id, *slot_->held->context_);
      }
      if (!written) unwritten_.push_back(std::move(*slot_));
      slot_.reset();
    }
    write_unwritten(write);
    // A context kept in memory is newer than its host's file.
    auto kept = std::find_if(unwritten_.begin(), unwritten_.end(), [&](const Slot& s) {
      return s.machine_id == key.machine_id && s.platform == key.platform;
    });
    if (kept != unwritten_.end()) {
      slot_ = std::move(*kept);
      unwritten_.erase(kept);
    } else {
      slot_ = Slot{key.machine_id, key.platform, std::make_shared<HeldContext>(load(key))};
    }
  }
  return slot_->held;
}

void SingleHostContext::write_unwritten(const Write& write) {
  std::erase_if(unwritten_, [&](const Slot& s) {
    std::lock_guard lock(s.held->mu_);
    return write(s.machine_id, *s.held->context_);
  });
}

std::optional<size_t> SingleHostContext::retry_unwritten(const Write& write) {
  std::unique_lock holder(mu_, std::try_to_lock);
  if (!holder.owns_lock()) return std::nullopt;
  write_unwritten(write);
  return unwritten_.size();
}

SingleHostContext::Visit SingleHostContext::try_visit(
    const std::function<void(const std::string&, const HostContext&)>& visit, std::string* busy_machine_id) const {
  std::unique_lock holder(mu_, std::try_to_lock);
  if (!holder.owns_lock()) return Visit::HolderBusy;
  if (!slot_) return Visit::Empty;
  std::unique_lock lock(slot_->held->mu_, std::try_to_lock);
  if (!lock.owns_lock()) {
    if (busy_machine_id) *busy_machine_id = slot_->machine_id;
    return Visit::ContextBusy;
  }
  visit(slot_->machine_id, *slot_->held->context_);
  return Visit::Done;
}

std::optional<ContextSizes> SingleHostContext::sizes() const {
  std::lock_guard holder(mu_);
  if (!slot_ || !slot_->held) return std::nullopt;
  std::lock_guard context(slot_->held->mu_);
  if (!slot_->held->context_) return std::nullopt;
  return slot_->held->context_->sizes();
}

namespace {
bool log_dump(const std::string& machine_id, const Result<void>& written) {
  if (written) log::info("[machine_id: {}] Dumped host context", machine_id);
  else log::error("[machine_id: {}] Failed to dump context: {}", machine_id, written.error().to_string());
  return written.ok();
}
}  // namespace

HostLock SharedState::wait_lock_host(const HostKey& key) const {
  std::shared_ptr<HeldContext> held = p_->host.hold(
      key, [this](const HostKey& k) { return load_host_context(k); }, write_context());
  return HostLock::wait(std::move(held), key.machine_id);
}

SingleHostContext::Write SharedState::write_context() const {
  return [this](const std::string& machine_id, const HostContext& c) {
    bool written = log_dump(machine_id, dump_host_context_to_file(machine_id, c));
    if (!written) log::error("[machine_id: {}] Context kept in memory, it is written again later", machine_id);
    return written;
  };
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
  std::string busy;
  auto visit = p_->host.try_visit(
      [this](const std::string& machine_id, const HostContext& c) {
        log_dump(machine_id, dump_host_context_to_file(machine_id, c));
      },
      &busy);
  if (visit == SingleHostContext::Visit::HolderBusy) log::error("Failed to lock context for dump");
  if (visit == SingleHostContext::Visit::ContextBusy) log::error("[machine_id: {}] Failed to lock context for dump", busy);
  if (std::optional<size_t> left = p_->host.retry_unwritten(write_context()); left && *left > 0) {
    log::error("{} host contexts could not be written", *left);
  }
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

std::optional<ContextSizes> SharedState::held_context_sizes() const { return p_->host.sizes(); }

void SharedState::set_user_rules_enabled(bool enabled) const {
  std::unique_lock lock(p_->handles.user_rules_enabled->lock);
  log::debug("Successfully acquired user rules filters write lock");
  p_->handles.user_rules_enabled->value = enabled;
  if (enabled) log::info("User rules ENABLED.");
  else log::info("User rules DISABLED.");
}

void SharedState::add_exec_time_stats(const plugins::ExecutionTimeStats& batch, plugins::Nanos duration) const {
  std::unique_lock lock(p_->exec_time_stats_mu);
  p_->exec_time_stats.merge(batch);
  p_->exec_time_stats.batch.add_value(duration);
}

plugins::ExecutionTimeStats SharedState::take_exec_time_stats() const {
  // Copied and emptied under one lock, so no batch folded in between is lost.
  std::unique_lock lock(p_->exec_time_stats_mu);
  plugins::ExecutionTimeStats out = p_->exec_time_stats;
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
  std::vector<NewMarkReport> marks = p_->marks.drain();
  std::vector<OutgoingRequest> requests = p_->requests.drain();
  std::vector<SolvaneFileVerdictReport> verdicts = p_->solvane_verdicts.drain();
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
  p_->live_config.insert_all(std::move(s.live_config));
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
