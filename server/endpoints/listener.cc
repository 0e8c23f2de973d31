#include "server/endpoints/listener.h"

#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include "core/error/debug_text.h"
#include "core/logging/log.h"
#include "core/plugin/process.h"
#include "core/serde/json.h"
#include "server/endpoints/command_table.h"
#include "server/engine/host_key.h"

namespace zoral::server {
namespace {

// A request line longer than this is refused rather than held in memory: the gRPC service's
// limit on a request, which an events line of one batch stays well below.
constexpr size_t kMaxLineBytes = size_t{4} << 20;

// Monitor schemas the engine accepts: those of its Linux monitor, named "lin,proto".
constexpr std::string_view kMonitorNames[] = {"lin,proto"};

CommandResult no_arguments(std::string_view args, std::string_view context, ResponseKind ok) {
  std::string_view t = trim_white_space(args);
  if (!t.empty()) return Listener::bad_command("No arguments expected", t, context);
  return ok;
}

}  // namespace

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
  size_t scanned = 0;     // bytes of `pending` known to hold no line feed
  bool skipping = false;  // inside a line that was too long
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
        size_t nl = pending.find('\n', scanned);
        scanned = nl == std::string::npos ? pending.size() : 0;  // a long line is searched once
        if (nl == std::string::npos && !eof) {
          if (pending.size() > kMaxLineBytes) {
            // Answered at once; the rest of the line is dropped as it comes, up to its line feed.
            std::string refusal = "request line longer than " + std::to_string(kMaxLineBytes) + " bytes";
            log::error("{}: {} dropped", name_, refusal);
            (void)send_all(response_json(CommandResult(Error::msg(std::move(refusal)))) + "\n");
            pending.clear();
            scanned = 0;
            skipping = true;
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
            std::string_view chunk(buf.data(), static_cast<size_t>(n));
            if (skipping) {
              size_t at = chunk.find('\n');
              if (at == std::string_view::npos) continue;
              chunk.remove_prefix(at + 1);
              skipping = false;
            }
            pending.append(chunk);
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
    CommandResult result = run_once(line, [this](std::string_view text) { return send_all(text); });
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
  (void)send_all(out);
}

bool Listener::send_all(std::string_view text) const {
  while (!text.empty()) {
    ssize_t n = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

CommandResult Listener::run_once(std::string_view line, const ReplyWriter& write) {
  if (line.size() >= 6 && line.starts_with("events")) return handle_events(line);
  auto [word, args] = split_command(trim_white_space(line));
  const TextCommand* command = find_text_command(word);
  if (!command) return bad_command("Unknown command", line, "run_once");
  return command->run(*this, args, write);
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

CommandResult Listener::handle_info(std::string_view args) const {
  std::string_view t = trim_white_space(args);
  if (!t.empty()) return bad_command("No arguments expected", t, "handle_info");
  InfoReply info;
  for (std::string_view name : kMonitorNames) {
    for (std::string_view piece : splitn(name, SIZE_MAX, ',')) info.schemas.emplace_back(piece);
  }
  info.pid = static_cast<int32_t>(::getpid());
  ProcessMetrics::Sample process = ctx_.metrics->sample();
  long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
  info.cpu_usage = process.cpu_percent / static_cast<float>(cpus > 0 ? cpus : 1);
  info.memory_usage = process.resident_kib;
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

CommandResult Listener::handle_marks(std::string_view args) const {
  std::string_view t = trim_white_space(args);
  if (!t.empty()) return bad_command("No arguments expected", t, "handle_marks");
  return MarksReply{std::string(kEngineVersion), ctx_.shared.marks().drain()};
}

CommandResult Listener::handle_requests(std::string_view args) const {
  std::string_view t = trim_white_space(args);
  if (!t.empty()) return bad_command("No arguments expected", t, "handle_requests");
  return RequestsReply{ctx_.shared.requests().drain()};
}

CommandResult Listener::handle_solvane_verdicts(std::string_view args) const {
  std::string_view t = trim_white_space(args);
  if (!t.empty()) return bad_command("No arguments expected", t, "handle_solvane_verdicts");
  return SolvaneReply{ctx_.shared.solvane_verdicts().drain()};
}

Result<uint64_t> Listener::read_report_count(std::string_view args, std::string_view context) const {
  std::string_view t = trim_white_space(args);
  if (t.empty()) return bad_command("Wrong number of arguments, expected reports count", "", context);
  return parse_count(t);
}

CommandResult Listener::handle_get_reports(std::string_view args, const ReplyWriter& write) const {
  auto count = read_report_count(args, "handle_get_reports");
  if (!count) return std::move(count).error();
  if (!ctx_.reports) return Error::msg("File report plugin not found");
  auto claim = ctx_.reports->claim_reports(*count);
  if (!claim) return std::move(claim).error();
  ValuesReply values;
  for (StoredReport& r : claim->reports()) values.values.push_back(std::move(r.value));
  // A reply that could not be written leaves the reports for a later fetch.
  if (!write(response_json(CommandResult(ResponseKind(std::move(values)))))) return AlreadySent{};
  // Removed only once the reports are written; a failure lands behind them on the line.
  if (auto ok = claim->delivered(); !ok) return std::move(ok).error();
  return AlreadySent{};
}

CommandResult Listener::handle_get_reports_as_vec(std::string_view args, ReportClaim& claim) const {
  auto count = read_report_count(args, "handle_get_reports_as_vec");
  if (!count) return std::move(count).error();
  if (!ctx_.reports) return Error::msg("File report plugin not found");
  auto claimed = ctx_.reports->claim_reports(*count);
  if (!claimed) return std::move(claimed).error();
  claim = std::move(claimed).value();
  ValuesReply values;
  for (const StoredReport& r : claim.reports()) values.values.push_back(r.value);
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
