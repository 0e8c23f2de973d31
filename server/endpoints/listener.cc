#include "server/endpoints/listener.h"

#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/error/debug_text.h"
#include "core/logging/log.h"
#include "core/plugin/process.h"
#include "core/serde/json.h"
#include "server/engine/host_key.h"
#include "server/utils.h"

namespace zoral::server {
namespace {

// A request line longer than this is dropped unanswered rather than held in memory.
constexpr size_t kMaxLineBytes = size_t{256} << 20;

// Monitor schemas the engine accepts: those of its Linux monitor, named "lin,proto".
constexpr std::string_view kMonitorNames[] = {"lin,proto"};

bool starts_with_space_char(std::string_view s, size_t& len) {
  auto c = static_cast<unsigned char>(s[0]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return len = 1, true;
  if (s.size() >= 2 && c == 0xc2 && (static_cast<unsigned char>(s[1]) == 0x85 || static_cast<unsigned char>(s[1]) == 0xa0))
    return len = 2, true;
  if (s.size() >= 3) {
    auto b1 = static_cast<unsigned char>(s[1]), b2 = static_cast<unsigned char>(s[2]);
    if ((c == 0xe1 && b1 == 0x9a && b2 == 0x80) ||                                  // U+1680
        (c == 0xe2 && b1 == 0x80 && (b2 <= 0x8a || b2 == 0xa8 || b2 == 0xa9 || b2 == 0xaf)) ||  // U+2000-200A, 2028, 2029, 202F
        (c == 0xe2 && b1 == 0x81 && b2 == 0x9f) ||                                  // U+205F
        (c == 0xe3 && b1 == 0x80 && b2 == 0x80))                                    // U+3000
      return len = 3, true;
  }
  return false;
}

bool ends_with_space_char(std::string_view s, size_t& len) {
  for (size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    size_t l = 0;
    if (starts_with_space_char(s.substr(s.size() - n), l) && l == n) return len = n, true;
  }
  return false;
}

std::string_view rtrim_white_space(std::string_view s) {
  size_t n = 0;
  while (!s.empty() && ends_with_space_char(s, n)) s.remove_suffix(n);
  return s;
}

// Splits at single spaces into at most `max` pieces; the last keeps the rest.
std::vector<std::string_view> splitn(std::string_view s, size_t max, char sep = ' ') {
  std::vector<std::string_view> out;
  while (out.size() + 1 < max) {
    size_t at = s.find(sep);
    if (at == std::string_view::npos) break;
    out.push_back(s.substr(0, at));
    s.remove_prefix(at + 1);
  }
  out.push_back(s);
  return out;
}

CommandResult no_arguments(std::string_view args, std::string_view context, ResponseKind ok) {
  std::string_view t = trim_white_space(args);
  if (!t.empty()) return Listener::bad_command("No arguments expected", t, context);
  return ok;
}

std::string read_file(const char* path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// utime + stime of this process, in clock ticks (fields 14 and 15 of /proc/self/stat).
uint64_t process_cpu_ticks(uint64_t* start_ticks = nullptr) {
  std::string stat = read_file("/proc/self/stat");
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream in(stat.substr(close + 2));
  std::string field;
  uint64_t utime = 0, stime = 0;
  for (int i = 3; in >> field; ++i) {
    if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
    if (i == 22) {
      if (start_ticks) *start_ticks = std::strtoull(field.c_str(), nullptr, 10);
      break;
    }
  }
  return utime + stime;
}

uint64_t resident_kib() {
  std::istringstream in(read_file("/proc/self/statm"));
  uint64_t size = 0, resident = 0;
  in >> size >> resident;
  return resident * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE)) / 1024;
}

uint64_t uptime_seconds() {
  uint64_t start = 0;
  process_cpu_ticks(&start);
  double system_up = 0;
  std::istringstream(read_file("/proc/uptime")) >> system_up;
  double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  double up = system_up - static_cast<double>(start) / ticks;
  return up > 0 ? static_cast<uint64_t>(up) : 0;
}

std::optional<uint64_t> process_cpu_nanos() {
  timespec ts{};
  if (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) return std::nullopt;
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

// CPU use of the process in percent of one processor since the previous read.
float cpu_percent(EndpointState& e) {
  uint64_t ticks = process_cpu_ticks();
  auto now = std::chrono::steady_clock::now();
  double seconds = std::chrono::duration<double>(now - e.last_cpu_read).count();
  double used = static_cast<double>(ticks - std::min(ticks, e.last_cpu_ticks)) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  e.last_cpu_ticks = ticks;
  e.last_cpu_read = now;
  return seconds > 0 ? static_cast<float>(used / seconds * 100.0) : 0.0f;
}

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

}  // namespace

std::string_view trim_white_space(std::string_view s) {
  size_t n = 0;
  while (!s.empty() && starts_with_space_char(s, n)) s.remove_prefix(n);
  return rtrim_white_space(s);
}

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1f) : len == 3 ? (c & 0x0f) : (c & 0x07);
    for (size_t k = 1; k < len; ++k) {
      auto b = static_cast<unsigned char>(s[i + k]);
      if ((b >> 6) != 0x2) return false;
      cp = (cp << 6) | (b & 0x3f);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff)) ||
        (cp >= 0xd800 && cp <= 0xdfff))
      return false;
    i += len;
  }
  return true;
}

EndpointState::EndpointState()
    : last_cpu_ticks(process_cpu_ticks()), last_cpu_read(std::chrono::steady_clock::now()) {}

std::string sizes_line(const ContextSizes& z) {
  std::string out;
  auto part = [&](std::string_view label, std::optional<uint64_t> bytes) {
    if (!bytes) return;
    if (!out.empty()) out += " | ";
    out += label;
    out += std::to_string(*bytes);
  };
  part("Total context size: ", z.total);
  part("Delayed: ", z.delayed);
  part("Domains: ", z.domains);
  part("Solvane: ", z.solvane);
  part("Files: ", z.files);
  part("Info: ", z.info);
  part("Marks: ", z.marks);
  part("Msi: ", z.msi);
  part("Processes: ", z.processes);
  part("Requests: ", z.requests);
  part("Registry: ", z.registry);
  part("Services: ", z.services);
  part("Groups: ", z.groups);
  return out;
}

std::string exec_time_stats_json(const plugins::ExecutionTimeSummary& s) {
  auto table = [](std::string& out, const plugins::ExecutionTimeSummary::Table& t) {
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

Listener::~Listener() {
  if (fd_ >= 0) ::close(fd_);
}

Error Listener::bad_command(std::string_view reason, std::string_view command, std::string_view context) {
  while (!command.empty() && command.front() == '\n') command.remove_prefix(1);
  while (!command.empty() && command.back() == '\n') command.remove_suffix(1);
  std::string cut(command.substr(0, 100));
  // Never end the logged text inside a multi-byte character.
  while (!cut.empty() && !valid_utf8(cut)) cut.pop_back();
  if (log::enabled(log::Level::Error)) log::error("Bad command: {}, Reason: {}, Context: {}", cut, reason, context);
  return Error::msg(std::string(reason));
}

void Listener::run(std::atomic<uint8_t>& cell) {
  if (fd_ < 0) return;
  auto state = [&] { return static_cast<WorkerState>(cell.load()); };
  auto set = [&](WorkerState s) { cell.store(static_cast<uint8_t>(s)); };
  std::string pending;
  bool eof = false;
  std::vector<char> buf(65536);
  for (;;) {
    switch (state()) {
      case WorkerState::Created: log::debug("{} created", name_); set(WorkerState::Starting); continue;
      case WorkerState::Starting: log::debug("{} starting", name_); set(WorkerState::Started); continue;
      case WorkerState::Started: log::debug("{} started", name_); set(WorkerState::Running); continue;
      case WorkerState::Resuming: log::debug("{} resuming", name_); set(WorkerState::Running); continue;
      case WorkerState::Pausing: log::debug("{} pausing", name_); set(WorkerState::Paused); continue;
      case WorkerState::Paused:
      case WorkerState::BackupQueue: std::this_thread::sleep_for(std::chrono::milliseconds(100)); continue;
      case WorkerState::Stopping:
        log::debug("{} stopping", name_);
        ::shutdown(fd_, SHUT_RDWR);
        set(WorkerState::Stopped);
        continue;
      case WorkerState::Stopped: log::debug("{} finished", name_); break;
      case WorkerState::Panicked: log::error("{} panicked (listener)", name_); break;
      case WorkerState::Running: {
        size_t nl = pending.find('\n');
        if (nl == std::string::npos && !eof) {
          if (pending.size() > kMaxLineBytes) {
            log::error("{}: request line longer than {} bytes dropped", name_, kMaxLineBytes);
            pending.clear();
            // The rest of that line is skipped up to its line feed.
            for (;;) {
              ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
              if (n <= 0) break;
              std::string_view chunk(buf.data(), static_cast<size_t>(n));
              if (size_t at = chunk.find('\n'); at != std::string_view::npos) {
                pending.assign(chunk.substr(at + 1));
                break;
              }
            }
            continue;
          }
          // Bounded waits, so a stop request is seen on an idle connection.
          pollfd p{fd_, POLLIN, 0};
          int r = ::poll(&p, 1, 200);
          if (r == 0) continue;
          if (r < 0 && errno == EINTR) continue;
          ssize_t n = r < 0 ? -1 : ::recv(fd_, buf.data(), buf.size(), 0);
          if (n < 0 && errno == EINTR) continue;
          if (n < 0) {
            log::error("{}", IoError::last().to_string());
            eof = true;
          } else if (n == 0) {
            eof = true;
          } else {
            pending.append(buf.data(), static_cast<size_t>(n));
          }
          continue;
        }
        std::string line;
        if (nl != std::string::npos) {
          line = pending.substr(0, nl + 1);
          pending.erase(0, nl + 1);
        } else {
          line.swap(pending);
        }
        if (line.empty()) {
          log::debug("{} closed", name_);
          set(WorkerState::Stopping);
          continue;
        }
        if (!valid_utf8(line)) {
          log::error("stream did not contain valid UTF-8");
          continue;
        }
        answer(line, cell);
        continue;
      }
    }
    break;
  }
  ::close(fd_);
  fd_ = -1;
}

void Listener::answer(std::string_view line, std::atomic<uint8_t>& cell) {
  if (line.starts_with("events ") && !rtrim_white_space(line).ends_with("}]")) {
    auto fields = splitn(line, 5);
    std::string_view host = fields.size() > 3 ? fields[3] : std::string_view("unknown");
    log::warn("Found incomplete batch, it will be dropped. Size: {}. Host: {}.", line.size(), host);
    return;
  }
  std::string out;
  try {
    CommandResult result = run_once(line, &out);
    if (!(result && std::holds_alternative<AlreadySent>(*result))) out += response_json(result);
  } catch (...) {
    std::ostringstream id;
    id << std::this_thread::get_id();
    log::error("{} stopped (panicked) in ThreadId({}): {}", name_, id.str(), "Box<dyn Any>");
    cell.store(static_cast<uint8_t>(WorkerState::Panicked));
    return;
  }
  out += '\n';
  // A client that went away is noticed at the next read.
  for (size_t sent = 0; sent < out.size();) {
    ssize_t n = ::send(fd_, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
}

CommandResult Listener::run_once(std::string_view line, std::string* written) {
  if (line.size() >= 6 && line.starts_with("events")) return handle_events(line);
  std::string_view t = trim_white_space(line);
  size_t sp = t.find(' ');
  std::string_view word = t.substr(0, sp);
  std::string_view args = sp == std::string_view::npos ? std::string_view() : t.substr(sp + 1);
  if (word == "heartbeat") return handle_heartbeat(args);
  if (word == "info") return handle_info(args);
  if (word == "ping") return handle_ping(args);
  if (word == "sizes") return handle_sizes(args);
  if (word == "bit") return handle_bit(args);
  if (word == "engine") return handle_engine(args);
  if (word == "marks") return handle_marks(args);
  if (word == "requests") return handle_requests(args);
  if (word == "solvane") return handle_solvane_verdicts(args);
  if (word == "get_reports") {
    std::string scratch;
    return handle_get_reports(args, written ? *written : scratch);
  }
  if (word == "liveconfig") return handle_live_config(args);
  if (word == "dynsigma") return handle_dynsigma(args);
  if (word == "mark_filters") return handle_mark_filters(args);
  return bad_command("Unknown command", line, "run_once");
}

CommandResult Listener::handle_events(std::string_view line) const {
  if (!Batch::has_five_fields(line)) return bad_command("Wrong number of arguments", line, "handle_events");
  Batch batch = Batch::from_string(std::string(line));
  EventsReceipt receipt{std::string(batch.machine_id()), std::string(batch.monitor()), batch.raw_events().size(),
                        std::string(batch.cert_name())};
  HostKey key{receipt.host, platform_from_monitor_or_default(receipt.monitor)};
  auto sent = ctx_.shared.input_queue().try_send(std::move(key), std::move(batch));
  if (!sent) return Error::msg(sent.error().to_string());
  return receipt;
}

CommandResult Listener::handle_heartbeat(std::string_view args) const {
  std::string_view t = trim_white_space(args);
  if (!t.empty()) return bad_command("No arguments expected", t, "handle_heartbeat");
  const SharedState& s = ctx_.shared;
  EndpointState& e = *ctx_.endpoint;
  std::unique_lock process(e.process_mu);
  float cpu = cpu_percent(e);
  uint64_t memory = resident_kib();
  long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
  auto now = std::chrono::steady_clock::now();
  auto since = now - s.swap_last_heartbeat(now);
  uint64_t millis = static_cast<uint64_t>(std::max<int64_t>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(since).count()));
  DupMachineIdHeartbeat dup = DupMachineIdHeartbeat::from(s.dup_machine_ids());
  uint64_t pending_reports = ctx_.reports ? count_files_in(ctx_.reports->dir()) : 0;
  const InputQueue& q = s.input_queue();
  uint64_t queued_batches = q.queued_batches();
  // Accepted since start: those taken by the worker and those still waiting.
  uint64_t total = q.taken_batches() + queued_batches;
  uint64_t previous = s.exchange_total_batches(total);
  std::optional<uint64_t> cpu_mark = s.process_cpu_time();
  uint64_t process_cpu = 0;
  if (cpu_mark) {
    if (std::optional<uint64_t> cpu_now = process_cpu_nanos()) {
      process_cpu = *cpu_now > *cpu_mark ? *cpu_now - *cpu_mark : 0;
    } else {
      log::error("Couldn't get elapsed time for process: {}", IoError::last().to_string());
    }
  }
  std::string exec_stats = exec_time_stats_json(s.take_exec_time_stats());
  types::AwaitRequestsCounter await_requests = s.await_requests();
  process.unlock();
  // The next interval starts here.
  SharedState::WorkerInterval interval = s.take_worker_interval();
  s.set_process_cpu_time(SharedState::new_process_cpu_time());
  s.clear_await_requests();

  float cpu_usage = cpus > 0 ? cpu / static_cast<float>(cpus) : std::numeric_limits<float>::quiet_NaN();
  auto u64 = [](std::string& out, uint64_t v) { serde::write_u64(out, v); };

  std::string j;
  j.reserve(1024);
  j += "{\"queued_batches\":" + std::to_string(queued_batches);
  j += ",\"queued_events\":" + std::to_string(q.queued_events());
  j += ",\"queued_bytes\":" + std::to_string(q.queued_bytes());
  j += ",\"total_batches\":" + std::to_string(total);
  j += ",\"diff_batches\":" + std::to_string(total >= previous ? total - previous : 0);
  j += ",\"raw_events\":" + std::to_string(s.raw_events().load());
  j += ",\"internal_events\":" + std::to_string(s.internal_events().load());
  j += ",\"reports\":" + std::to_string(s.reports_counter().load());
  j += ",\"memory\":" + std::to_string(memory);
  j += ",\"cpu_usage\":";
  write_f32(j, cpu_usage);
  j += ",\"uptime\":" + std::to_string(uptime_seconds());
  j += ",\"version\":";
  serde::write_string(j, kEngineVersion);
  j += ",\"dropped_marks_count\":" + std::to_string(s.marks().counter().load());
  j += ",\"processed_batch_count\":";
  write_worker_map(j, interval.batches, u64);
  j += ",\"processed_raw_events_count\":";
  write_worker_map(j, interval.raw_events, u64);
  j += ",\"process_cpu_time\":" + std::to_string(process_cpu);
  j += ",\"workers_cpu_time\":";
  write_worker_map(j, interval.cpu_time, write_u128);
  j += ",\"exec_time_stats\":" + exec_stats;
  j += ",\"await_requests_counter\":";
  serde::Codec<types::AwaitRequestsCounter>::write(await_requests, j);
  j += ",\"previous_zoral_killed\":";
  j += ctx_.server && ctx_.server->previous_run_killed.load() ? "true" : "false";
  j += ",\"incoming_events_per_second\":" + std::to_string(q.incoming_events_per_second());
  j += ",\"outcoming_events_per_second\":" + std::to_string(q.outgoing_events_per_second());
  j += ",\"millis_since_last_heartbeat\":" + std::to_string(millis);
  j += ",\"listeners_count\":" + std::to_string(ctx_.server ? std::max<int64_t>(0, ctx_.server->listeners.load()) : 0);
  j += ",\"dup_machine_ids\":" + dup.to_json();
  j += ",\"queue_settings\":" + s.settings().core.engine.queue.to_json();
  j += ",\"buried_in_time\":" + std::to_string(s.buried_in_time().load());
  j += ",\"pending_reports\":" + std::to_string(pending_reports);
  j += '}';
  return HeartbeatReply{std::move(j)};
}

CommandResult Listener::handle_info(std::string_view args) const {
  std::string_view t = trim_white_space(args);
  if (!t.empty()) return bad_command("No arguments expected", t, "handle_info");
  InfoReply info;
  for (std::string_view name : kMonitorNames) {
    for (std::string_view piece : splitn(name, SIZE_MAX, ',')) info.schemas.emplace_back(piece);
  }
  info.pid = static_cast<int32_t>(::getpid());
  {
    std::lock_guard lock(ctx_.endpoint->process_mu);
    long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
    info.cpu_usage = cpu_percent(*ctx_.endpoint) / static_cast<float>(cpus > 0 ? cpus : 1);
    info.memory_usage = resident_kib();
  }
  info.binary_file_hash = ctx_.shared.executable_hash();
  info.queued = ctx_.shared.input_queue().queued_batches();
  info.version = std::string(kEngineVersion);
  info.platform = "linux";
  return info;
}

CommandResult Listener::handle_ping(std::string_view args) const {
  return no_arguments(args, "handle_ping", PingReply{});
}

CommandResult Listener::handle_sizes(std::string_view) const {
  // Any arguments are accepted and ignored.
  std::optional<ContextSizes> sizes = ctx_.shared.held_context_sizes();
  if (!sizes) return EmptyReply{};
  return TextReply{sizes_line(*sizes)};
}

CommandResult Listener::handle_bit(std::string_view args) const {
  std::string_view t = trim_white_space(args);
  if (!t.empty()) return bad_command("No arguments expected", t, "handle_bit");
  serde::Value table = serde::Value::object();
  for (const auto& [machine_id, count] : plugins::stored_event_times_counter()) {
    table.set(machine_id, serde::Value::unsigned_(count));
  }
  return ValueReply{std::move(table)};
}

CommandResult Listener::handle_engine(std::string_view args) const {
  std::string_view t = trim_white_space(args);
  if (t.empty()) {
    return bad_command(
        "Wrong number of arguments, expected command: state, suspend, resume, reload-whitelist, reload-suricata, "
        "enable-suricata, disable-suricata, reload-user-rules, enable-user-rules, disable-user-rules",
        "", "handle_engine");
  }
  using Call = Result<EngineReply> (EngineWeakHandle::*)() const;
  static const std::pair<std::string_view, Call> kReloads[] = {
      {"reload-whitelist", &EngineWeakHandle::reload_whitelist},
      {"reload-suricata", &EngineWeakHandle::reload_suricata},
      {"enable-suricata", &EngineWeakHandle::enable_suricata},
      {"disable-suricata", &EngineWeakHandle::disable_suricata},
      {"reload-user-rules", &EngineWeakHandle::reload_user_rules},
      {"enable-user-rules", &EngineWeakHandle::enable_user_rules},
      {"disable-user-rules", &EngineWeakHandle::disable_user_rules},
  };
  bool known = t == "state" || t == "suspend" || t == "resume";
  for (const auto& r : kReloads) known = known || t == r.first;
  if (!known) return bad_command("Bad engine subcommand", t, "handle_engine");
  // The engine has ended (or not started): its command channel answers nothing.
  if (!ctx_.engine) return Error::msg("engine is not running");
  const EngineWeakHandle& engine = *ctx_.engine;
  if (t == "state") {
    auto s = engine.current_state();
    if (!s) return std::move(s).error();
    return EngineReplyKind{std::string(worker_state_name(*s))};
  }
  if (t == "suspend" || t == "resume") {
    auto r = t == "suspend" ? engine.pause() : engine.resume();
    if (!r) return std::move(r).error();
    return EngineReplyKind{t == "suspend" ? "Suspending" : "Resuming"};
  }
  for (const auto& [word, call] : kReloads) {
    if (t != word) continue;
    auto r = (engine.*call)();
    if (!r) return std::move(r).error();
    if (auto* text = std::get_if<std::string>(&*r)) return Error::msg(*text);
    return EmptyReply{};
  }
  return EmptyReply{};
}

namespace {
template <class T>
std::vector<T> drain(const ResultChannel<T>& channel) {
  std::vector<T> out;
  out.reserve(channel.len());
  for (;;) {
    auto item = channel.take();
    if (!std::holds_alternative<T>(item)) break;
    out.push_back(std::move(std::get<T>(item)));
  }
  return out;
}
}  // namespace

CommandResult Listener::handle_marks(std::string_view args) const {
  std::string_view t = trim_white_space(args);
  if (!t.empty()) return bad_command("No arguments expected", t, "handle_marks");
  return MarksReply{std::string(kEngineVersion), drain(ctx_.shared.marks())};
}

CommandResult Listener::handle_requests(std::string_view args) const {
  std::string_view t = trim_white_space(args);
  if (!t.empty()) return bad_command("No arguments expected", t, "handle_requests");
  return RequestsReply{drain(ctx_.shared.requests())};
}

CommandResult Listener::handle_solvane_verdicts(std::string_view args) const {
  std::string_view t = trim_white_space(args);
  if (!t.empty()) return bad_command("No arguments expected", t, "handle_solvane_verdicts");
  return SolvaneReply{drain(ctx_.shared.solvane_verdicts())};
}

Result<uint64_t> Listener::read_report_count(std::string_view args, std::string_view context) const {
  std::string_view t = trim_white_space(args);
  if (t.empty()) return bad_command("Wrong number of arguments, expected reports count", "", context);
  std::string_view digits = t.front() == '+' ? t.substr(1) : t;
  if (digits.empty()) return Error::msg("invalid digit found in string");
  for (char c : digits) {
    if (c < '0' || c > '9') return Error::msg("invalid digit found in string");
  }
  uint64_t count = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  if (ec == std::errc::result_out_of_range) return Error::msg("number too large to fit in target type");
  return count;
}

CommandResult Listener::handle_get_reports(std::string_view args, std::string& written) const {
  auto count = read_report_count(args, "handle_get_reports");
  if (!count) return std::move(count).error();
  std::lock_guard lock(ctx_.endpoint->report_fetch_mu);
  if (!ctx_.reports) return Error::msg("File report plugin not found");
  auto reports = ctx_.reports->load_reports(*count, false);
  if (!reports) return std::move(reports).error();
  ValuesReply values;
  std::vector<std::string> paths;
  for (StoredReport& r : *reports) {
    paths.push_back(std::move(r.path));
    values.values.push_back(std::move(r.value));
  }
  written += response_json(CommandResult(ResponseKind(std::move(values))));
  // Removed only once the reports are in the reply; a failure lands behind them on the line.
  if (auto ok = ctx_.reports->remove_reports(paths); !ok) return std::move(ok).error();
  return AlreadySent{};
}

CommandResult Listener::handle_get_reports_as_vec(std::string_view args) const {
  auto count = read_report_count(args, "handle_get_reports_as_vec");
  if (!count) return std::move(count).error();
  std::lock_guard lock(ctx_.endpoint->report_fetch_mu);
  if (!ctx_.reports) return Error::msg("File report plugin not found");
  auto reports = ctx_.reports->load_reports(*count, true);
  if (!reports) return std::move(reports).error();
  ValuesReply values;
  for (StoredReport& r : *reports) values.values.push_back(std::move(r.value));
  return values;
}

CommandResult Listener::handle_live_config(std::string_view args) const {
  std::string_view t = trim_white_space(args);
  if (t.empty()) return bad_command("Expected subcommand: get, set, unset", t, "handle_live_config");
  auto pieces = splitn(t, 5);
  auto fail = [&](std::string_view reason) { return bad_command(reason, t, "handle_live_config"); };
  auto show = [](const std::string& key, const LiveConfigValue& v) { return key + " = " + v.debug(); };
  static constexpr std::string_view kTypes[] = {"string", "array", "boolean", "integer", "float"};
  auto known_type = [&](std::string_view type) {
    return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
  };
  const SharedState& s = ctx_.shared;
  std::string_view sub = pieces[0];
  if (sub == "get") {
    if (pieces.size() != 2) return fail("Expected 1 argument in get request: key");
    std::string key(pieces[1]);
    auto v = s.get_liveconfig_value(key);
    if (!v) return TextReply{"entry for key `" + key + "` doesn't exist"};
    return TextReply{"entry exists: " + show(key, *v)};
  }
  if (sub == "set" || sub == "unset") {
    bool set = sub == "set";
    if (set && pieces.size() != 4) return fail("Expected 3 arguments in set request: type, key, value");
    if (!set && pieces.size() != 3 && pieces.size() != 4) {
      return fail("Expected 2 or 3 arguments in unset request: type, key or type, key, value");
    }
    std::string_view type = pieces[1];
    if (!known_type(type)) {
      return fail(R"(Unknown type, supported values: ["string", "array", "boolean", "integer", "float"])");
    }
    std::string key(pieces[2]);
    std::optional<std::string_view> value;
    if (pieces.size() == 4) value = pieces[3];
    if (auto current = s.get_liveconfig_value(key)) {
      if (!current->matches_type(type)) return fail("Type mismatch, remove before setting new type: " + current->debug());
      if (!set && value && !std::holds_alternative<LiveConfigValue::Array>(current->get())) {
        return fail("Unset with value only supported for arrays");
      }
    }
    if (set) {
      auto [now, old] = s.update_liveconfig_value(type, key, *value);
      if (!now && !old) return fail("Unable to construct new value");
      if (!now) return fail("Unable to update value, existing value is " + old->debug());
      if (!old) return TextReply{"added new entry: " + show(key, *now)};
      return TextReply{"old entry: " + show(key, *old) + ", replaced with: " + show(key, *now)};
    }
    auto [now, old] = s.remove_liveconfig_value(key, value);
    if (!old) return TextReply{"entry for key `" + key + "` doesn't exist"};
    if (!now) return TextReply{"entry removed: " + show(key, *old)};
    return TextReply{"entry updated: " + show(key, *now) + ", old value: " + show(key, *old)};
  }
  return fail("Bad liveconfig subcommand");
}

namespace {
// Rule packages are not loaded by this engine yet: well-formed commands get this reply.
constexpr std::string_view kPackagesNotAvailable = "rule packages are not available in this engine";

CommandResult package_command(std::string_view args, std::string_view context, std::string_view bad_subcommand) {
  std::string_view t = trim_white_space(args);
  size_t sp = t.find(' ');
  std::string_view sub = t.substr(0, sp);
  bool has_rest = sp != std::string_view::npos;
  if (sub == "load" || sub == "check") {
    if (!has_rest) return Listener::bad_command("Wrong number of arguments, expected package json", t, context);
  } else if (sub == "unload" || sub == "export") {
    if (!has_rest) return Listener::bad_command("Wrong number of arguments, expected cert_name", t, context);
  } else if (sub != "list") {
    return Listener::bad_command(bad_subcommand, t, context);
  }
  return Error::msg(std::string(kPackagesNotAvailable));
}
}  // namespace

CommandResult Listener::handle_dynsigma(std::string_view args) const {
  return package_command(args, "handle_dynsigma", "Bad dynsigma subcommand");
}

CommandResult Listener::handle_mark_filters(std::string_view args) const {
  return package_command(args, "handle_mark_filters", "Bad mark filters subcommand");
}

}  // namespace zoral::server
