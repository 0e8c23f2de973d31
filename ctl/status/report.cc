#include "ctl/status/report.h"

#include <google/protobuf/util/time_util.h>

#include <algorithm>
#include <limits>
#include <map>

#include "ctl/status/formatting.h"
#include "ctl/status/json_form.h"
#include "edr/core/log.h"
#include "qor/xdr/endpoint/linux/linux.pb.h"

namespace travik::ctl {
namespace {

class Report {
 public:
  Report(const StatusOptions& options, bool color) : options_(options), color_(color) {}

  StatusMessage Line(std::string prefix = {}) const { return StatusMessage(color_, std::move(prefix)); }
  void Add(int level, const StatusMessage& m) { lines_.push_back(m.Submenu(level)); }
  void Add(int level, const std::string& text) { lines_.push_back(std::string(static_cast<size_t>(level) * 4, ' ') + text); }
  void Empty() { lines_.emplace_back(); }

  void Header(const proto::StatusCommandResult& s) {
    Add(0, Line("Status: ").Green("Active"));
    Add(0, Line().Bold("EDR Info"));
    Add(1, fmt::format("PID: {}", s.process_id()));
    Add(1, Line("Machine ID: ").Blue("{}", s.machine_id()));
    Add(1, Line("Appliance ID: ").Blue("{}", s.appliance_id()));
    Add(1, Line("OS version: ")
               .Blue("{} ({}), kernel version {}", s.os().system_name(), s.os().version_string(),
                     s.os().kernel_version()));
    const auto& agent = s.agent_status();
    StatusMessage conn = Line("Server connection: ");
    switch (agent.connection_status()) {
      case proto::CONNECTING:
        conn.Blue("remote {} ", agent.remote_address()).Yellow("(connecting)");
        break;
      case proto::DISCONNECTED:
        conn.Blue("remote {}", agent.remote_address()).Red(" (no connection)");
        break;
      default: {
        const auto* v = proto::ConnectionState_descriptor()->FindValueByNumber(agent.connection_status());
        conn.Blue("{} -> {} ({})", agent.local_address(), agent.remote_address(),
                  v ? v->name() : std::to_string(agent.connection_status()));
      }
    }
    Add(1, conn);
    Add(1, Line("EDR version: ").Yellow("{}", s.edr_version()));
  }

  void EventController(const proto::EventControllerStatus& e) {
    Add(0, Line().Bold("Agent modules"));
    Add(1, Line().Bold("{}: ", "Event controller"));
    Add(2, fmt::format("Events in memory: {}", e.in_memory()));
    Add(2, fmt::format("Events on disk: {}", e.on_disk()));
    Add(2, fmt::format("Events on disk size: {:.2f} MiB", static_cast<double>(e.cache_disk_size()) / 1048576));
    if (e.flush_period() != 0) {
      Add(2, fmt::format("Event flush period: every {} events", e.flush_period()));
      Add(2, fmt::format("Events cache max size: {}", e.max_cache_size()));
    } else {
      Add(0, "Event flush period: disabled");
    }
    Add(2, fmt::format("Events processed: {}", e.processed()));
    Add(2, fmt::format("Events sent: {}", e.sent()));
    Add(2, fmt::format("Events filtered: {}", e.filtered()));
    Add(2, fmt::format("Queued flushed: {}", e.queued_flushes()));
    Add(2, fmt::format("Events dropped (queue overflowed): {}", e.dropped()));
  }

  void Plugin(const proto::PluginStatus& p, std::chrono::system_clock::time_point now) {
    Add(1, Line().Bold("{}: ", p.name()));
    StatusMessage state = Line("Status: ");
    switch (p.state()) {
      case proto::PLUGIN_STATE_UNLOADED: state.Red("Unloaded"); break;
      case proto::PLUGIN_STATE_LOADED: state.Yellow("Loaded"); break;
      case proto::PLUGIN_STATE_INITIALIZED: state.Yellow("Initialized"); break;
      case proto::PLUGIN_STATE_INACTIVE: state.Red("Inactive"); break;
      case proto::PLUGIN_STATE_ACTIVE: state.Green("Active"); break;
      default: break;
    }
    Add(2, state);
    if (p.has_last_start()) Add(2, fmt::format("Started: {} ago", DurationText(SinceStart(p.last_start(), now))));
    if (p.has_n_starts() && p.n_starts() > 1) Add(2, Line("# of restarts: ").Red("{}", p.n_starts() - 1));
    if (options_.verbose) Details(p);
    if (options_.bpf && p.has_bpf_status()) Bpf(p.bpf_status());
    Empty();
  }

  void System(const edrSystemMetrics& m) {
    Add(0, Line().Bold("System"));
    StatusMessage cpu = Line("CPU usage: ");
    const double c = m.CPUUsagePercents;
    cpu.Colorize(c <= 20 ? kGreenColor : c < 60 ? kYellowColor : kRedColor, fmt::format("{:.2f}", c));
    Add(1, cpu);
    Add(1, Line("Opened FDs: ").Plain("{}", m.OpenFds));
    Add(1, Line("Resident memory: ").Plain("{} Mb", m.MemRSS >> 20));
    Add(1, Line("Virtual memory: ").Plain("{} Mb", m.MemVirt >> 20));
  }

  void Network(const edrNetMetrics& n) {
    Add(0, Line().Bold("Network"));
    Add(1, Line("Bytes sent: ").Plain("{} Kb", n.BytesSent >> 10));
    Add(1, Line("Bytes received: ").Plain("{} Kb", n.BytesReceived >> 10));
    for (const auto& [name, s] : n.NetDevStats) {
      Add(2, Line().Bold("- {}: ", name));
      Add(3, Line("Bytes sent: ").Plain("{} Kb", s.BytesSent >> 10));
      Add(3, Line("Bytes received: ").Plain("{} Kb", s.BytesReceived >> 10));
    }
    Add(1, Line().Bold("Netfilter stats: "));
    if (n.NetFilterQueues) {
      for (const auto& q : *n.NetFilterQueues) {
        Add(2, Line().Bold("- {}: ", q.QueueNum));
        Add(3, "Size: " + q.QueueTotal);
        Add(3, "Dropped: " + q.QueueDropped);
        Add(3, "User dropped: " + q.UserDropped);
      }
    }
  }

  void Misc(const proto::StatusCommandResult& s) {
    const std::string& host = s.config().server_host();
    Add(0, Line().Bold("Misc"));
    Add(1, Line("Link to asset: ").Yellow("https://{}/my-company/asset?machine_id={}", host, s.machine_id()));
    Add(1, Line("Link to events: ")
               .Yellow("https://{}/investigation/sarnel-events?search=machine_id:+{}&tab=all", host, s.machine_id()));
  }

  std::vector<std::string> Take() { return std::move(lines_); }

 private:
  static int64_t SinceStart(const google::protobuf::Timestamp& start, std::chrono::system_clock::time_point now) {
    // In whole nanoseconds, saturating like the clock's own difference would.
    const __int128 now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    const __int128 start_ns = static_cast<__int128>(start.seconds()) * 1000000000 + start.nanos();
    __int128 d = now_ns - start_ns;
    d = std::clamp<__int128>(d, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
    return RoundDuration(static_cast<int64_t>(d), 1000000000);
  }

  void Details(const proto::PluginStatus& p) {
    if (p.name() == "procmon") {
      if (!p.has_procmon_status()) return;
      const auto& s = p.procmon_status();
      Add(1, Line().Bold("Plugin status:"));
      Add(2, fmt::format("# of forks: {}", s.forks_tracked()));
      Add(2, fmt::format("# of execs: {}", s.execs_tracked()));
      Add(2, fmt::format("# of exits: {}", s.exits_tracked()));
      Add(2, fmt::format("# of live processes: {}", s.live_processes()));
      Add(2, fmt::format("# of tracked processes: {}", s.tracked_processes()));
      Add(2, fmt::format("# of reclaimed processes: {}", s.reclaimed_processes()));
    } else if (p.name() == "zoral") {
      if (!p.has_zoral_status() || !p.zoral_status().has_info()) {
        Add(1, Line().Bold("Plugin status: ").Red("not available"));
        return;
      }
      const auto& info = p.zoral_status().info();
      Add(1, Line().Bold("Plugin status:"));
      Add(2, fmt::format("Version: {} ({})", info.version(), info.binary_file_hash()));
      Add(2, fmt::format("Memory: {:.1f} MB", static_cast<double>(info.memory_usage()) / 1024));
      const uint32_t level = info.cpu_usage() / 25;
      StatusMessage cpu = Line("CPU: ");
      cpu.Colorize(level == 0 ? kReset : level == 1 ? kYellowColor : kRedColor, std::to_string(info.cpu_usage()));
      Add(2, cpu.Append("%"));
      Add(2, fmt::format("Queued: {}", info.queued()));
    } else if (p.name() == "fswatch") {
      if (p.has_fswatch_status()) Fswatch(p.fswatch_status());
    }
  }

  void Fswatch(const proto::FswatchPluginStatus& s) {
    const bool all = options_.vv;
    uint64_t written = 0, estimate = 0, recorded = 0;
    for (const auto& [path, st] : s.path_stats_map()) {
      written += st.n_written();
      if (s.cache_chunk_size() != 0) estimate += st.n_written() / s.cache_chunk_size() + 1;
      recorded += st.n_events();
    }
    Add(1, Line().Bold("Plugin status:"));
    Add(2, fmt::format("Tracked paths: {} / {}", s.path_stats_map().size(), s.path_stats_map_size()));
    Add(2, fmt::format("File ID cache: {} / {}", s.file_id_map().size(), s.file_id_map_size()));
    Add(2, fmt::format("Total writes: {}", bytesToHuman(written)));
    Add(2, fmt::format("Chunk size: {}", bytesToHuman(s.cache_chunk_size())));
    Add(2, fmt::format("Estimated number of events: {}", estimate));
    Add(2, fmt::format("Recorded events: {}", recorded));
    Empty();
    Add(2, Line().Bold("Path cache:"));
    std::vector<std::pair<std::string, proto::FileIoStats>> paths(s.path_stats_map().begin(),
                                                                   s.path_stats_map().end());
    std::stable_sort(paths.begin(), paths.end(),
                     [](const auto& a, const auto& b) { return a.second.last_written() < b.second.last_written(); });
    size_t shown = 0;
    for (const auto& [path, st] : paths) {
      if (!all && shown == kMaxPaths) break;
      Add(3, FileLine(path, st));
      ++shown;
    }
    if (shown < paths.size()) Add(3, fmt::format("... {} more", paths.size() - shown));
    Empty();
    Add(2, Line().Bold("File ID cache:"));
    std::map<uint32_t, std::vector<const proto::FswatchProcessFile*>> groups;
    for (const auto& f : s.file_id_map()) groups[static_cast<uint32_t>(f.pid_tgid() >> 32)].push_back(&f);
    size_t groups_shown = 0;
    for (auto& [pid, files] : groups) {
      if (!all && groups_shown == kMaxGroups) break;
      ++groups_shown;
      Empty();
      Add(2, Line().Bold("Process {}:", pid));
      std::stable_sort(files.begin(), files.end(), [](const auto* a, const auto* b) {
        return a->stats().last_written() < b->stats().last_written();
      });
      size_t files_shown = 0;
      for (const auto* f : files) {
        if (!all && files_shown == kMaxFiles) break;
        Add(3, FileLine(f->path(), f->stats()));
        ++files_shown;
      }
      if (files_shown < files.size()) Add(3, fmt::format("... {} more", files.size() - files_shown));
    }
    if (groups_shown < groups.size()) {
      Empty();
      Add(2, Line().Bold("... {} more", groups.size() - groups_shown));
    }
  }

  static std::string FileLine(const std::string& path, const proto::FileIoStats& st) {
    return fmt::format("{}: written {}, last {} ago", path, bytesToHuman(st.n_written()),
                       formatDuration(static_cast<int64_t>(st.last_written())));
  }

  void ProbeLine(int level, const proto::BPFProbeStatus& probe) {
    StatusMessage m = Line(probe.name() + ": ");
    if (probe.loaded()) {
      m.Green("true");
    } else {
      m.Red("false");
    }
    Add(level, m);
  }

  void Bpf(const proto::BPFStatus& bpf) {
    if (!bpf.event_status().empty()) {
      Add(1, Line().Bold("Events:"));
      std::map<int32_t, const proto::BPFEventStatus*> events;
      for (const auto& [type, st] : bpf.event_status()) events[type] = &st;
      for (const auto& [type, st] : events) {
        std::string name = "SYSTEM";
        if (type != 0) {
          const auto* v = qor::xdr::endpoint::linux::EventType_descriptor()->FindValueByNumber(type);
          name = v ? v->name() : std::to_string(type);
        }
        StatusMessage m = Line().Bold("{}: ", name);
        if (st->enabled()) {
          m.Green("enabled");
        } else {
          m.Red("disabled");
        }
        Add(2, m);
        for (const auto& probe : st->probes()) ProbeLine(3, probe);
        Empty();
      }
      return;
    }
    if (bpf.probes().empty()) return;
    int loaded = 0, failed = 0;
    for (const auto& probe : bpf.probes()) (probe.loaded() ? loaded : failed)++;
    StatusMessage m = Line().Bold("BPF: ");
    if (failed > 0) {
      m.Green("{} loaded, ", loaded).Red("{} failed", failed);
    } else {
      m.Green("{} loaded", loaded);
    }
    Add(1, m);
    for (const auto& probe : bpf.probes()) ProbeLine(2, probe);
  }

  static constexpr size_t kMaxPaths = 20, kMaxGroups = 20, kMaxFiles = 5;
  const StatusOptions& options_;
  bool color_;
  std::vector<std::string> lines_;
};

}  // namespace

std::vector<std::string> StatusReportLines(const edrStatus& status, const StatusOptions& options, bool color,
                                           std::chrono::system_clock::time_point now) {
  Report r(options, color);
  if (!status.Active || !status.Status) {
    r.Add(0, r.Line("Status: ").Red("Inactive"));
    return r.Take();
  }
  const proto::StatusCommandResult& s = *status.Status;
  r.Header(s);
  if (options.verbose) r.EventController(s.agent_status().event_controller_status());
  r.Add(0, r.Line().Bold("Plugins"));
  std::vector<const proto::PluginStatus*> plugins;
  for (const auto& p : s.plugins()) {
    if (p.name() != "travik") plugins.push_back(&p);
  }
  std::stable_sort(plugins.begin(), plugins.end(), [](const auto* a, const auto* b) { return a->name() < b->name(); });
  for (const auto* p : plugins) r.Plugin(*p, now);
  const edrMetrics metrics = status.Metrics.value_or(edrMetrics{});
  r.System(metrics.SystemInfo.value_or(edrSystemMetrics{}));
  if (options.verbose) r.Network(metrics.NetInfo.value_or(edrNetMetrics{}));
  r.Misc(s);
  return r.Take();
}

int PrintStatus(const CtlEnv& env, StatusOptions options) {
  if (options.vv) options.verbose = true;
  const edrStatus status = getEdrStatus(*env.client, DeadlineIn(kStatusCallLimit), env.paths.proc);
  if (options.json) {
    auto json = StatusJson(status);
    log::Info("{}\n", json ? *json : std::string());
    return 0;
  }
  for (const auto& line : StatusReportLines(status, options, log::ColorEnabled(), std::chrono::system_clock::now())) {
    log::Info("{}", line);
  }
  return 0;
}

}  // namespace travik::ctl
