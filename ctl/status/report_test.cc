#include "ctl/status/report.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>

namespace travik::ctl {
namespace {

using Clock = std::chrono::system_clock;

edrStatus ActiveStatus() {
  edrStatus s;
  s.Active = true;
  auto& r = s.Status.emplace();
  r.set_machine_id("m-1");
  r.set_appliance_id("agent-0001");
  r.set_process_id(42);
  r.set_edr_version("2.6.9");
  r.mutable_config()->set_server_host("mgmt.test");
  s.Metrics.emplace();
  return s;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

size_t CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  return std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return l.rfind(prefix, 0) == 0; });
}

TEST(StatusReport, InactiveIsOneLine) {
  EXPECT_EQ(StatusReportLines(edrStatus{}, {}, true, Clock::now()),
            std::vector<std::string>{"Status: \x1b[31mInactive\x1b[0m"});
  EXPECT_EQ(StatusReportLines(edrStatus{}, {}, false, Clock::now()), std::vector<std::string>{"Status: Inactive"});
}

TEST(StatusReport, HeaderConnectionAndLinks) {
  edrStatus s = ActiveStatus();
  s.Status->set_machine_id("");
  s.Status->mutable_agent_status()->set_connection_status(proto::DISCONNECTED);
  s.Status->mutable_agent_status()->set_remote_address("10.0.0.1:443");
  auto lines = StatusReportLines(s, {}, false, Clock::now());
  EXPECT_EQ(lines[0], "Status: Active");
  EXPECT_TRUE(Has(lines, "    PID: 42"));
  EXPECT_TRUE(Has(lines, "    Machine ID: <unavailable>"));
  EXPECT_TRUE(Has(lines, "    Server connection: remote 10.0.0.1:443 (no connection)"));
  EXPECT_TRUE(Has(lines, "    Link to asset: https://mgmt.test/my-company/asset?machine_id="));

  s.Status->mutable_agent_status()->set_connection_status(proto::CONNECTING);
  lines = StatusReportLines(s, {}, true, Clock::now());
  EXPECT_TRUE(Has(lines, "    Server connection: \x1b[34mremote 10.0.0.1:443 \x1b[0m\x1b[33m(connecting)\x1b[0m"));
  s.Status->mutable_agent_status()->set_connection_status(proto::CONNECTED);
  s.Status->mutable_agent_status()->set_local_address("10.0.0.2:5000");
  lines = StatusReportLines(s, {}, false, Clock::now());
  EXPECT_TRUE(Has(lines, "    Server connection: 10.0.0.2:5000 -> 10.0.0.1:443 (CONNECTED)"));
}

TEST(StatusReport, WithoutColourNoEscapeCodeAtAll) {
  edrStatus s = ActiveStatus();
  auto* p = s.Status->add_plugins();
  p->set_name("procmon");
  p->set_state(proto::PLUGIN_STATE_ACTIVE);
  StatusOptions o;
  o.verbose = o.vv = o.bpf = true;
  for (const auto& line : StatusReportLines(s, o, false, Clock::now())) {
    EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
  }
}

TEST(StatusReport, EventControllerSections) {
  edrStatus s = ActiveStatus();
  auto* ec = s.Status->mutable_agent_status()->mutable_event_controller_status();
  ec->set_cache_disk_size(3 * 1048576 / 2);
  StatusOptions o;
  auto lines = StatusReportLines(s, o, false, Clock::now());
  EXPECT_FALSE(Has(lines, "Agent modules"));
  o.verbose = true;
  lines = StatusReportLines(s, o, false, Clock::now());
  EXPECT_TRUE(Has(lines, "Event flush period: disabled"));
  EXPECT_TRUE(Has(lines, "        Events on disk size: 1.50 MiB"));
  EXPECT_EQ(CountPrefix(lines, "        Events cache max size"), 0u);
  ec->set_flush_period(64);
  ec->set_max_cache_size(1024);
  lines = StatusReportLines(s, o, false, Clock::now());
  EXPECT_TRUE(Has(lines, "        Event flush period: every 64 events"));
  EXPECT_TRUE(Has(lines, "        Events cache max size: 1024"));
}

TEST(StatusReport, PluginsSortedWithoutTheAgentItselfAndTheirRestarts) {
  edrStatus s = ActiveStatus();
  for (const char* name : {"zoral", "travik", "procmon"}) {
    auto* p = s.Status->add_plugins();
    p->set_name(name);
    p->set_state(proto::PLUGIN_STATE_ACTIVE);
  }
  s.Status->mutable_plugins(0)->set_n_starts(3);
  s.Status->mutable_plugins(2)->set_n_starts(1);
  const auto now = Clock::now();
  const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  s.Status->mutable_plugins(2)->mutable_last_start()->set_seconds(since_epoch / 1000000000 - 90);
  s.Status->mutable_plugins(2)->mutable_last_start()->set_nanos(static_cast<int32_t>(since_epoch % 1000000000));
  auto lines = StatusReportLines(s, {}, false, now);
  auto at = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
  EXPECT_LT(at("    procmon: "), at("    zoral: "));
  EXPECT_FALSE(Has(lines, "    travik: "));
  EXPECT_TRUE(Has(lines, "        # of restarts: 2"));
  EXPECT_EQ(CountPrefix(lines, "        # of restarts"), 1u);
  EXPECT_TRUE(Has(lines, "        Started: 1m30s ago"));
}

TEST(StatusReport, EngineCpuColouredByQuarters) {
  struct Case {
    uint32_t cpu;
    std::string line;
  };
  for (const Case& c : std::initializer_list<Case>{
           {24, "        CPU: \x1b[0m24\x1b[0m%"},
           {25, "        CPU: \x1b[33m25\x1b[0m%"},
           {50, "        CPU: \x1b[31m50\x1b[0m%"},
       }) {
    edrStatus s = ActiveStatus();
    auto* p = s.Status->add_plugins();
    p->set_name("zoral");
    p->mutable_zoral_status()->mutable_info()->set_cpu_usage(c.cpu);
    StatusOptions o;
    o.verbose = true;
    EXPECT_TRUE(Has(StatusReportLines(s, o, true, Clock::now()), c.line)) << c.cpu;
  }
  edrStatus s = ActiveStatus();
  s.Status->add_plugins()->set_name("zoral");
  StatusOptions o;
  o.verbose = true;
  EXPECT_TRUE(Has(StatusReportLines(s, o, false, Clock::now()), "    Plugin status: not available"));
}

TEST(StatusReport, AgentCpuColouredByLoad) {
  struct Case {
    double cpu;
    std::string_view colour;
  };
  for (const Case& c : std::initializer_list<Case>{{20, "\x1b[32m"}, {20.5, "\x1b[33m"}, {60, "\x1b[31m"}}) {
    edrStatus s = ActiveStatus();
    s.Metrics->SystemInfo.emplace().CPUUsagePercents = c.cpu;
    const auto lines = StatusReportLines(s, {}, true, Clock::now());
    EXPECT_TRUE(Has(lines, "    CPU usage: " + std::string(c.colour) + fmt::format("{:.2f}", c.cpu) + "\x1b[0m"))
        << c.cpu;
  }
}

TEST(StatusReport, FileWatchListsAreCutUnlessEverythingIsAsked) {
  auto status_with = [](int paths, int files) {
    edrStatus s = ActiveStatus();
    auto* p = s.Status->add_plugins();
    p->set_name("fswatch");
    auto* fs = p->mutable_fswatch_status();
    fs->set_cache_chunk_size(16 << 20);
    for (int i = 0; i < paths; ++i) {
      proto::FileIoStats st;
      st.set_n_written(2048);
      st.set_last_written(static_cast<uint64_t>(i) * 1000000000);
      (*fs->mutable_path_stats_map())["/var/" + std::to_string(i) + "%done"] = st;
    }
    for (int i = 0; i < files; ++i) {
      auto* f = fs->add_file_id_map();
      f->set_pid_tgid(uint64_t{77} << 32 | 78);
      f->set_path("/f" + std::to_string(i));
      f->mutable_stats()->set_last_written(static_cast<uint64_t>(files - i));
    }
    return s;
  };
  StatusOptions verbose;
  verbose.verbose = true;
  auto lines = StatusReportLines(status_with(21, 6), verbose, false, Clock::now());
  EXPECT_EQ(CountPrefix(lines, "            /var/"), 20u);
  EXPECT_TRUE(Has(lines, "            /var/0%done: written 2.0 KiB, last 0s ago"));
  EXPECT_TRUE(Has(lines, "            ... 1 more"));
  EXPECT_EQ(CountPrefix(lines, "            /f"), 5u);
  EXPECT_TRUE(Has(lines, "        Process 77:"));
  EXPECT_TRUE(Has(lines, "        Estimated number of events: 21"));
  EXPECT_TRUE(Has(lines, "        Tracked paths: 21 / 0"));

  lines = StatusReportLines(status_with(20, 5), verbose, false, Clock::now());
  EXPECT_EQ(CountPrefix(lines, "            /var/"), 20u);
  EXPECT_EQ(CountPrefix(lines, "            ... "), 0u);

  StatusOptions all = verbose;
  all.vv = true;
  lines = StatusReportLines(status_with(21, 6), all, false, Clock::now());
  EXPECT_EQ(CountPrefix(lines, "            /var/"), 21u);
  EXPECT_EQ(CountPrefix(lines, "            /f"), 6u);
}

TEST(StatusReport, BpfEventsInTypeOrderWithTheSystemFirst) {
  edrStatus s = ActiveStatus();
  auto* p = s.Status->add_plugins();
  p->set_name("procmon");
  auto& events = *p->mutable_bpf_status()->mutable_event_status();
  events[10200].set_enabled(false);
  auto* probe = events[0].add_probes();
  probe->set_name("sched_process_exec");
  probe->set_loaded(true);
  events[0].set_enabled(true);
  StatusOptions o;
  o.bpf = true;
  auto lines = StatusReportLines(s, o, false, Clock::now());
  auto at = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
  ASSERT_TRUE(Has(lines, "        SYSTEM: enabled"));
  EXPECT_LT(at("        SYSTEM: enabled"), at("        EVENT_TYPE_PROCESS_CREATED: disabled"));
  EXPECT_TRUE(Has(lines, "            sched_process_exec: true"));

  p->mutable_bpf_status()->clear_event_status();
  p->mutable_bpf_status()->add_probes()->set_loaded(true);
  p->mutable_bpf_status()->add_probes()->set_loaded(false);
  lines = StatusReportLines(s, o, false, Clock::now());
  EXPECT_TRUE(Has(lines, "    BPF: 1 loaded, 1 failed"));
}

}  // namespace
}  // namespace travik::ctl
