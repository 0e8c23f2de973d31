// shared_state.h — the engine-wide state every active part works on. Copies share every part
// (each guarded by its own lock or atomics): the held host context, the input queue, the
// result channels, the counters and per-worker statistics, the live configuration, the
// IP-address table, the whitelist, the heartbeat's interval marks and the persistent-state
// file.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/plugin/exec_stats.h"
#include "core/shared/solvane.h"
#include "core/whitelist/whitelist.h"
#include "server/engine/context_files.h"
#include "server/engine/host_context.h"
#include "server/engine/input_queue.h"
#include "server/engine/live_config.h"
#include "server/engine/persistent_state.h"
#include "server/engine/result_channel.h"
#include "server/globals.h"
#include "server/settings.h"

namespace zoral::server {

inline constexpr size_t RESULT_CHANNEL_CAPACITY = 1000;
inline constexpr std::chrono::seconds kPersistentDumpInterval{1200};

class HostLock;

// One host's context behind its own lock; it is reached only through a `HostLock`.
class HeldContext {
 public:
  explicit HeldContext(std::unique_ptr<HostContext> context) : context_(std::move(context)) {}

 private:
  friend class HostLock;
  friend class SingleHostContext;
  std::mutex mu_;
  std::unique_ptr<HostContext> context_;
};

// Holds a host's context locked; dropping it unlocks.
class HostLock {
 public:
  // Waits for the context's lock, retrying every 10 ms and logging the wait every second.
  static HostLock wait(std::shared_ptr<HeldContext> held, std::string_view machine_id);

  HostContext& operator*() const { return *held_->context_; }
  HostContext* operator->() const { return held_->context_.get(); }

 private:
  HostLock(std::shared_ptr<HeldContext> held, std::unique_lock<std::mutex> lock)
      : held_(std::move(held)), lock_(std::move(lock)) {}
  std::shared_ptr<HeldContext> held_;
  std::unique_lock<std::mutex> lock_;
};

// The context of the one host in use; the first batch of another machine id replaces it,
// after the context that leaves memory has been written to its file. A context that could not
// be written stays in memory: it is written again at every later change of host and at
// `retry_unwritten`, and is taken up again, rather than its older file, when its host returns.
class SingleHostContext {
 public:
  using Load = std::function<std::unique_ptr<HostContext>(const HostKey&)>;
  // True when the context is written.
  using Write = std::function<bool(const std::string& machine_id, const HostContext&)>;

  // The held context of `key`'s host; another host's context is first handed to `write`
  // under its lock, then `load` makes the new one.
  std::shared_ptr<HeldContext> hold(const HostKey& key, const Load& load, const Write& write);
  // Writes the contexts kept because they could not be written; gives how many are left.
  // None are tried, and none is the answer, when the holder is busy.
  std::optional<size_t> retry_unwritten(const Write& write);

  enum class Visit { Done, Empty, HolderBusy, ContextBusy };
  // `visit(machine_id, context)` on the held context when neither lock has to be waited for;
  // `busy_machine_id` names the host whose context was busy.
  Visit try_visit(const std::function<void(const std::string&, const HostContext&)>& visit,
                  std::string* busy_machine_id) const;
  // The held context's measure, under the holder's lock and then the context's.
  std::optional<ContextSizes> sizes() const;

 private:
  struct Slot {
    std::string machine_id;
    HostPlatformType platform;
    std::shared_ptr<HeldContext> held;
  };
  // Writes those of `unwritten_` it can, under the holder's lock.
  void write_unwritten(const Write& write);

  mutable std::mutex mu_;
  std::optional<Slot> slot_;
  std::vector<Slot> unwritten_;
};

class SharedState {
 public:
  static SharedState from_config(std::shared_ptr<const Settings> settings,
                                 std::shared_ptr<const HostContextFactory> factory, std::string executable_hash);

  const Settings& settings() const { return *p_->settings; }
  const std::string& executable_hash() const { return executable_hash_; }
  InputQueue& input_queue() const { return *p_->input_queue; }

  // Loads or builds the host's context when another one (or none) is held; waits for its
  // lock, retrying every 10 ms and logging the wait every second.
  HostLock wait_lock_host(const HostKey& key) const;

  void push_marks(std::vector<NewMarkReport> marks) const;
  void push_requests(std::vector<OutgoingRequest> requests) const;
  void push_solvane_verdicts(std::vector<SolvaneFileVerdictReport> verdicts) const;
  const ResultChannel<NewMarkReport>& marks() const { return p_->marks; }
  const ResultChannel<OutgoingRequest>& requests() const { return p_->requests; }
  const ResultChannel<SolvaneFileVerdictReport>& solvane_verdicts() const { return p_->solvane_verdicts; }

  // Host-context files.
  // Built or read, then given the engine's shared objects.
  std::unique_ptr<HostContext> load_host_context(const HostKey& key) const;
  Result<void> dump_host_context_to_file(const std::string& machine_id, const HostContext& c) const {
    return p_->files.dump(machine_id, c);
  }
  // Writes the held context, and those kept in memory because an earlier write failed.
  void dump_context() const;
  // The held context's measure, taken under the holder's lock and then the context's; none
  // when no context is held or it cannot measure itself.
  std::optional<ContextSizes> held_context_sizes() const;

  // Persistent state.
  void set_state_path(std::optional<std::string> path) const;
  bool should_dump_persistent_state() const;
  PersistentSharedState export_persistent_state() const;
  PersistentSharedState export_partial_persistent_state() const;
  void load_persistent_state(PersistentSharedState state) const;
  void dump_persistent_state(bool partial) const;
  void restore_persistent_state() const;

  // Live configuration.
  std::optional<LiveConfigValue> get_liveconfig_value(const std::string& key) const { return p_->live_config.get(key); }
  ValuePair update_liveconfig_value(std::string_view type, const std::string& key, std::string_view text) const {
    return p_->live_config.update(type, key, text);
  }
  ValuePair remove_liveconfig_value(const std::string& key, std::optional<std::string_view> text) const {
    return p_->live_config.remove(key, text);
  }
  PluginsLiveConfig get_liveconfig_for_plugins() const { return p_->live_config.for_plugins(); }

  // Counters and statistics.
  std::atomic<uint64_t>& raw_events() const { return p_->raw_events; }
  std::atomic<uint64_t>& internal_events() const { return p_->internal_events; }
  std::atomic<uint64_t>& reports_counter() const { return p_->reports_counter; }
  std::atomic<uint64_t>& buried_in_time() const { return p_->buried_in_time; }
  IpAddressTable& ip_addresses() const { return p_->ip_addresses; }
  void add_worker_batch(size_t worker, uint64_t raw_events) const;
  void add_worker_cpu_time(size_t worker, std::optional<uint64_t> nanos) const;
  uint64_t worker_batches(size_t worker) const;
  // The per-worker figures of the interval that ends now; they start again from zero.
  struct WorkerInterval {
    std::unordered_map<size_t, uint64_t> batches, raw_events;
    std::unordered_map<size_t, unsigned __int128> cpu_time;
  };
  WorkerInterval take_worker_interval() const;
  // A processed batch's plugin timings and its whole duration, into the engine-wide statistics.
  void add_exec_time_stats(const plugins::ExecutionTimeStats& batch, plugins::Nanos duration) const;
  // The statistics of the interval that ends now; they start again empty.
  plugins::ExecutionTimeStats take_exec_time_stats() const;
  void add_await_requests(const types::AwaitRequestsCounter& counts) const;
  types::AwaitRequestsCounter await_requests() const;
  void clear_await_requests() const;
  DupMachineId dup_machine_ids() const;
  void set_dup_machine_ids(DupMachineId value) const;

  // The heartbeat's interval: the time of the previous one (first: the state's construction)
  // and the process CPU clock at its start.
  std::chrono::steady_clock::time_point swap_last_heartbeat(std::chrono::steady_clock::time_point now) const;
  std::optional<uint64_t> process_cpu_time() const;
  void set_process_cpu_time(std::optional<uint64_t> nanos) const;
  // The process CPU clock in nanoseconds; none (after an error log) when it cannot be read.
  static std::optional<uint64_t> new_process_cpu_time();
  // The previous heartbeat's count of accepted batches, replaced by `total`.
  uint64_t exchange_total_batches(uint64_t total) const { return p_->previous_total_batches.exchange(total); }

  // The engine-wide objects every host context refers to; a reload publishes a new whitelist or
  // Suricata rule set and changes the others' content in place.
  const context::SharedHandles& shared_handles() const { return p_->handles; }
  const whitelist::WhitelistHandle& whitelist() const { return p_->handles.whitelist; }
  const context::SuricataHandle& suricata() const { return p_->handles.suricata; }

  // The user-rules switch shared with every host context.
  void set_user_rules_enabled(bool enabled) const;
  // For tests: moves the persistent dump's clock back.
  void set_last_persistent_dump(std::chrono::steady_clock::time_point t) const;

 private:
  struct Parts {
    Parts(std::shared_ptr<const Settings> s, std::shared_ptr<const HostContextFactory> f);
    std::shared_ptr<const Settings> settings;
    ResultChannel<NewMarkReport> marks{RESULT_CHANNEL_CAPACITY};
    ResultChannel<OutgoingRequest> requests{RESULT_CHANNEL_CAPACITY};
    ResultChannel<SolvaneFileVerdictReport> solvane_verdicts{RESULT_CHANNEL_CAPACITY};
    ContextFiles files;
    SingleHostContext host;
    std::unique_ptr<InputQueue> input_queue;
    std::atomic<uint64_t> raw_events{0};
    std::atomic<uint64_t> internal_events{0};
    std::atomic<uint64_t> reports_counter{0};
    std::atomic<int64_t> marks_full_warned_at{0};
    std::atomic<uint64_t> buried_in_time{0};
    mutable std::shared_mutex worker_batches_mu, worker_raw_events_mu, worker_cpu_time_mu;
    std::unordered_map<size_t, uint64_t> worker_batches;
    std::unordered_map<size_t, uint64_t> worker_raw_events;
    std::unordered_map<size_t, unsigned __int128> worker_cpu_time;
    mutable std::shared_mutex exec_time_stats_mu;
    plugins::ExecutionTimeStats exec_time_stats;
    mutable std::shared_mutex await_requests_mu;
    types::AwaitRequestsCounter await_requests;
    mutable std::shared_mutex dup_machine_ids_mu;
    DupMachineId dup_machine_ids;
    mutable std::mutex last_heartbeat_mu;
    std::chrono::steady_clock::time_point last_heartbeat = std::chrono::steady_clock::now();
    mutable std::shared_mutex process_cpu_time_mu;
    std::optional<uint64_t> process_cpu_time = new_process_cpu_time();
    std::atomic<uint64_t> previous_total_batches{0};
    context::SharedHandles handles;
    LiveConfig live_config;
    IpAddressTable ip_addresses;
    std::mutex state_path_mu;
    std::optional<std::string> state_path;
    std::shared_mutex last_persistent_dump_mu;
    std::chrono::steady_clock::time_point last_persistent_dump = std::chrono::steady_clock::now();
    std::mutex last_queue_dump_at_mu;
    std::optional<std::chrono::system_clock::time_point> last_queue_dump_at;
  };

  SharedState(std::shared_ptr<Parts> p, std::string hash) : p_(std::move(p)), executable_hash_(std::move(hash)) {}
  // Writes a context that leaves memory, logging the outcome.
  SingleHostContext::Write write_context() const;

  std::shared_ptr<Parts> p_;
  std::string executable_hash_;
};

}  // namespace zoral::server
