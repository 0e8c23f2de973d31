// The heartbeat command: the engine's figures since the previous heartbeat, in one JSON object.
#include <unistd.h>

#include <limits>

#include "core/logging/log.h"
#include "core/serde/json.h"
#include "server/endpoints/listener.h"
#include "server/utils.h"

namespace zoral::server {
namespace {

void write_u128(std::string& out, unsigned __int128 v) {
  char buf[48];
  char* p = buf + sizeof buf;
  do {
    *--p = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  } while (v != 0);
  out.append(p, static_cast<size_t>(buf + sizeof buf - p));
}

template <class Map, class Write>
void write_worker_map(std::string& out, const Map& m, Write write) {
  out += '{';
  bool first = true;
  for (const auto& [worker, value] : m) {
    if (!first) out += ',';
    first = false;
    serde::write_string(out, std::to_string(worker));
    out += ':';
    write(out, value);
  }
  out += '}';
}

// What a heartbeat reads while it holds the process figures' turn.
struct Taken {
  ProcessMetrics::Sample process;
  uint64_t millis = 0;
  DupMachineIdHeartbeat dup;
  uint64_t pending_reports = 0;
  uint64_t queued_batches = 0;
  uint64_t total = 0;     // accepted since start
  uint64_t previous = 0;  // the previous heartbeat's total
  uint64_t process_cpu = 0;
  std::string exec_stats;
  types::AwaitRequestsCounter await_requests;
};

Taken take(const EndpointContext& ctx, ProcessMetrics::Sample process) {
  const SharedState& s = ctx.shared;
  auto now = std::chrono::steady_clock::now();
  auto since = now - s.swap_last_heartbeat(now);
  uint64_t millis = static_cast<uint64_t>(std::max<int64_t>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(since).count()));
  DupMachineIdHeartbeat dup = DupMachineIdHeartbeat::from(s.dup_machine_ids());
  uint64_t pending_reports = ctx.reports ? count_files_in(ctx.reports->dir()) : 0;
  const InputQueue& q = s.input_queue();
  uint64_t queued_batches = q.queued_batches();
  // Accepted since start: those taken by the worker and those still waiting.
  uint64_t total = q.taken_batches() + queued_batches;
  uint64_t previous = s.exchange_total_batches(total);
  std::optional<uint64_t> cpu_mark = s.process_cpu_time();
  uint64_t process_cpu = 0;
  if (cpu_mark) {
    if (std::optional<uint64_t> cpu_now = ProcessMetrics::cpu_nanos()) {
      process_cpu = *cpu_now > *cpu_mark ? *cpu_now - *cpu_mark : 0;
    } else {
      log::error("Couldn't get elapsed time for process: {}", IoError::last().to_string());
    }
  }
  std::string exec_stats = exec_time_stats_json(s.take_exec_time_stats());
  return Taken{process, millis, std::move(dup), pending_reports, queued_batches, total, previous, process_cpu,
               std::move(exec_stats), s.await_requests()};
}

}  // namespace

std::string exec_time_stats_json(const plugins::ExecutionTimeStats& s) {
  auto table = [](std::string& out, const plugins::ExecutionTimeStats::Table& t) {
    out += '{';
    bool first = true;
    for (const auto& [name, a] : t) {
      if (!first) out += ',';
      first = false;
      serde::write_string(out, name);
      out += ":{\"avg\":";
      write_u128(out, a.avg_ns());
      out += ",\"min\":";
      // An entry always holds at least one value, so its minimum is a real one.
      write_u128(out, a.count == 0 ? 0 : a.min);
      out += ",\"max\":";
      write_u128(out, a.max);
      out += ",\"total\":";
      write_u128(out, a.total);
      out += ",\"count\":" + std::to_string(a.count) + "}";
    }
    out += '}';
  };
  std::string j = "{\"signatures\":";
  table(j, s.signatures);
  j += ",\"slowest_events_by_signature\":{";
  bool first = true;
  for (const auto& [name, slowest] : s.slowest_events_by_signature) {
    if (!first) j += ',';
    first = false;
    serde::write_string(j, name);
    j += ":[";
    bool first_event = true;
    for (const auto& [nanos, label] : slowest.events) {
      if (!first_event) j += ',';
      first_event = false;
      j += '[';
      serde::write_string(j, label);
      j += ',';
      write_u128(j, nanos);
      j += ']';
    }
    j += ']';
  }
  j += "},\"helpers\":";
  table(j, s.helpers);
  j += ",\"adapters\":";
  table(j, s.adapters);
  j += ",\"events_wrt_signatures\":";
  table(j, s.events_wrt_signatures);
  j += ",\"events_wrt_helpers\":";
  table(j, s.events_wrt_helpers);
  j += ",\"batch_avg_time_nanos\":";
  write_u128(j, s.batch.avg_ns());
  j += ",\"batch_max_time_nanos\":";
  write_u128(j, s.batch.max);
  j += '}';
  return j;
}

CommandResult Listener::handle_heartbeat(std::string_view args) const {
  std::string_view trimmed = trim_white_space(args);
  if (!trimmed.empty()) return bad_command("No arguments expected", trimmed, "handle_heartbeat");
  const SharedState& s = ctx_.shared;
  // Concurrent heartbeats take their snapshots one after the other.
  Taken t = ctx_.metrics->sample([&](ProcessMetrics::Sample process) { return take(ctx_, process); });
  // The next interval starts here.
  SharedState::WorkerInterval interval = s.take_worker_interval();
  s.set_process_cpu_time(SharedState::new_process_cpu_time());
  s.clear_await_requests();

  long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
  float cpu_usage = cpus > 0 ? t.process.cpu_percent / static_cast<float>(cpus) : std::numeric_limits<float>::quiet_NaN();
  auto u64 = [](std::string& out, uint64_t v) { serde::write_u64(out, v); };
  const InputQueue& q = s.input_queue();

  std::string j;
  j.reserve(1024);
  j += "{\"queued_batches\":" + std::to_string(t.queued_batches);
  j += ",\"queued_events\":" + std::to_string(q.queued_events());
  j += ",\"queued_bytes\":" + std::to_string(q.queued_bytes());
  j += ",\"total_batches\":" + std::to_string(t.total);
  j += ",\"diff_batches\":" + std::to_string(t.total >= t.previous ? t.total - t.previous : 0);
  j += ",\"raw_events\":" + std::to_string(s.raw_events().load());
  j += ",\"internal_events\":" + std::to_string(s.internal_events().load());
  j += ",\"reports\":" + std::to_string(s.reports_counter().load());
  j += ",\"memory\":" + std::to_string(t.process.resident_kib);
  j += ",\"cpu_usage\":";
  write_f32(j, cpu_usage);
  j += ",\"uptime\":" + std::to_string(ProcessMetrics::uptime_seconds());
  j += ",\"version\":";
  serde::write_string(j, kEngineVersion);
  j += ",\"dropped_marks_count\":" + std::to_string(s.marks().counter().load());
  j += ",\"processed_batch_count\":";
  write_worker_map(j, interval.batches, u64);
  j += ",\"processed_raw_events_count\":";
  write_worker_map(j, interval.raw_events, u64);
  j += ",\"process_cpu_time\":" + std::to_string(t.process_cpu);
  j += ",\"workers_cpu_time\":";
  write_worker_map(j, interval.cpu_time, write_u128);
  j += ",\"exec_time_stats\":" + t.exec_stats;
  j += ",\"await_requests_counter\":";
  serde::Codec<types::AwaitRequestsCounter>::write(t.await_requests, j);
  j += ",\"previous_zoral_killed\":";
  j += ctx_.server && ctx_.server->previous_run_killed.load() ? "true" : "false";
  j += ",\"incoming_events_per_second\":" + std::to_string(q.incoming_events_per_second());
  j += ",\"outcoming_events_per_second\":" + std::to_string(q.outgoing_events_per_second());
  j += ",\"millis_since_last_heartbeat\":" + std::to_string(t.millis);
  j += ",\"listeners_count\":" + std::to_string(ctx_.server ? std::max<int64_t>(0, ctx_.server->listeners.load()) : 0);
  j += ",\"dup_machine_ids\":" + t.dup.to_json();
  j += ",\"queue_settings\":" + s.settings().core.engine.queue.to_json();
  j += ",\"buried_in_time\":" + std::to_string(s.buried_in_time().load());
  j += ",\"pending_reports\":" + std::to_string(t.pending_reports);
  j += '}';
  return HeartbeatReply{std::move(j)};
}

}  // namespace zoral::server
