// travikctl_agent_test.cc — the control tool against the real agent (test
// build): the status report, its JSON document and the dashboard in a real
// terminal (tmux), event and module switches, network isolation, and the
// same with the agent stopped.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

#include "tests/ctl/run_ctl.h"
#include "tests/fakes/fake_mgmt_server.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

class TravikctlAgent : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "ca/mgmt");
    fs::create_directories(root_ / "ca/sign");
    mgmt_ca_ = std::make_unique<test_support::TestCa>(root_ / "ca/mgmt", "Test Management CA");
    sign_ca_ = std::make_unique<test_support::TestCa>(root_ / "ca/sign", "Test Code Signing CA");
    const auto server = mgmt_ca_->Issue("server", "mgmt.test");
    const auto client = mgmt_ca_->Issue("client", "agent-0001");
    const auto signer = sign_ca_->Issue("signer", "Config Signer");
    fakes::FakeServerOptions o;
    o.server_cert_pem = test_support::ReadAll(server.cert_pem);
    o.server_key_pem = test_support::ReadAll(server.key_pem);
    o.client_ca_pem = test_support::ReadAll(mgmt_ca_->ca().cert_pem);
    mgmt_ = fakes::FakeManagementServer::Start(o);
    ASSERT_TRUE(mgmt_);
    const fs::path config = root_.Write(
        "etc/morvane/agent/config.json",
        "{\"ServerHost\": \"127.0.0.1\", \"ServerPort\": " + std::to_string(mgmt_->Port()) +
            ", \"HttpHost\": \"mgmt.test\", \"Tls\": true, \"ConfigId\": \"cfg-45\", \"TlsClientCert\": \"" +
            client.BareCert() + "\", \"TlsClientKey\": \"" + client.BareRsaKey() + "\", \"SignCert\": \"" +
            signer.BareCert() + "\"}");
    root_.Write("etc/morvane/agent/config.json.sig", test_support::SignFile(signer, config));
    root_.Write("usr/share/morvane/agent/plugins/procmon_config.yml",
                "plugin:\n  name: procmon\n  meta:\n    load: builtin\n    type: provider\n    is_bpf: true\n"
                "    on_panic: restart\n");
    fs::create_directories(root_ / "usr/share/morvane/agent/filters");
    fs::create_directories(root_ / "var/log/morvane/agent");
  }

  void TearDown() override {
    StopAgent();
    for (const auto& session : sessions_) test_support::RunCommand({"tmux", "-L", session, "kill-server"});
  }

  void StartAgent() {
    const fs::path out = root_ / "agent.out";
    agent_ = fork();
    if (agent_ == 0) {
      setenv("TRAVIK_TEST_CODE_SIGN_CERT", sign_ca_->ca().cert_pem.c_str(), 1);
      setenv("GRPC_DEFAULT_SSL_ROOTS_FILE_PATH", mgmt_ca_->ca().cert_pem.c_str(), 1);
      const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 1);
      dup2(fd, 2);
      auto p = [this](const char* rel) { return (root_ / rel).string(); };
      std::vector<std::string> args = {"travik", "run",
                                       "-c", p("etc/morvane/agent/config.json"),
                                       "-s", p("etc/morvane/agent/config.json.sig"),
                                       "-t", p("usr/share/morvane/agent/run/"),
                                       "-p", p("usr/share/morvane/agent/plugins"),
                                       "-l", p("var/log/morvane/agent/ep.log"),
                                       "--control-socket", p("etc/morvane/agent/agent-command.s"),
                                       "--machine-id-path", p("usr/share/morvane/agent/.machine-id"),
                                       "--filters-dir", p("usr/share/morvane/agent/filters")};
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(TRAVIK_TEST_BIN, argv.data());
      _exit(127);
    }
    for (int i = 0; i < 1200; ++i) {
      if (test_support::ReadAll(out).find("Starting plugins") != std::string::npos) return;
      std::this_thread::sleep_for(50ms);
    }
    FAIL() << test_support::ReadAll(out);
  }

  void StopAgent() {
    if (agent_ <= 0) return;
    kill(agent_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 600 && waitpid(agent_, &status, WNOHANG) != agent_; ++i) std::this_thread::sleep_for(50ms);
    if (waitpid(agent_, &status, WNOHANG) == 0) {
      kill(agent_, SIGKILL);
      waitpid(agent_, &status, 0);
    }
    agent_ = -1;
  }

  ctl_test::CtlRun Ctl(std::vector<std::string> args) { return ctl_test::RunCtl(root_.path(), std::move(args)); }

  json StatusJson() {
    const auto r = Ctl({"status", "--json"});
    EXPECT_EQ(r.status, 0);
    return json::parse(r.out);
  }
  static const json* Plugin(const json& status, const std::string& name) {
    for (const auto& p : status["Status"]["plugins"]) {
      if (p["name"] == name) return &p;
    }
    return nullptr;
  }

  // The dashboard in a 120×40 terminal of its own tmux server.
  std::string OpenDashboard(const std::string& interval) {
    const std::string session = "travikctl-" + std::to_string(getpid()) + "-" + std::to_string(sessions_.size());
    sessions_.push_back(session);
    const std::string command = "TRAVIKCTL_TEST_ROOT=" + root_.path().string() + " TERM=xterm-256color " +
                                TRAVIKCTL_TEST_BIN + " status -i " + interval + "; echo DASHBOARD-CLOSED; sleep 60";
    auto r = test_support::RunCommand(
        {"tmux", "-L", session, "-u", "-f", "/dev/null", "new-session", "-d", "-x", "120", "-y", "40", command});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return session;
  }
  static std::string Screen(const std::string& session) {
    return test_support::RunCommand({"tmux", "-L", session, "capture-pane", "-p", "-e"}).output;
  }
  // The screen once it shows `text`, else the last screen seen.
  static std::string WaitForScreen(const std::string& session, const std::string& text) {
    std::string screen;
    for (int i = 0; i < 200; ++i) {
      screen = Screen(session);
      if (screen.find(text) != std::string::npos) break;
      std::this_thread::sleep_for(50ms);
    }
    return screen;
  }

  test_support::TempDir root_{"travikctl-agent"};
  std::unique_ptr<test_support::TestCa> mgmt_ca_, sign_ca_;
  std::unique_ptr<fakes::FakeManagementServer> mgmt_;
  pid_t agent_ = -1;
  std::vector<std::string> sessions_;
};

TEST_F(TravikctlAgent, StatusSwitchesAndDashboardAgainstTheAgent) {
  // Before the first tick every value reads "Loading", even with no agent.
  const std::string early = OpenDashboard("600000");
  std::string screen = WaitForScreen(early, "Memory usage");
  EXPECT_NE(screen.find("Morvane EDR"), std::string::npos) << screen;
  size_t loading = 0;
  for (size_t at = screen.find("Loading"); at != std::string::npos; at = screen.find("Loading", at + 1)) ++loading;
  EXPECT_EQ(loading, 10u) << screen;
  EXPECT_NE(screen.find("CPU usage"), std::string::npos);

  ASSERT_NO_FATAL_FAILURE(StartAgent());
  auto r = Ctl({"status", "-c", "-vvv", "--bpf"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with("Status: Active\nEDR Info\n    PID: " + std::to_string(agent_) + "\n")) << r.out;
  EXPECT_NE(r.out.find("    procmon: \n        Status: Active\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("        # of execs: "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);

  json status = StatusJson();
  EXPECT_EQ(status["Active"], true);
  EXPECT_EQ(status["Status"]["process_id"], agent_);
  EXPECT_GT(status["Metrics"]["SystemInfo"]["OpenFds"].get<int>(), 0);
  EXPECT_GT(status["Metrics"]["SystemInfo"]["MemRSS"].get<uint64_t>(), 0u);
  const json* procmon = Plugin(status, "procmon");
  ASSERT_TRUE(procmon) << status.dump(2);
  EXPECT_TRUE((*procmon)["SpecificPlugin"].contains("ProcmonStatus"));
  auto exec_enabled = [&] {
    const json now = StatusJson();
    const json* p = Plugin(now, "procmon");
    return p && p->value("/bpf_status/event_status/10200/enabled"_json_pointer, false);
  };
  EXPECT_TRUE(exec_enabled()) << procmon->dump(2);

  // Event switches reach the process monitor by the ids the names give.
  EXPECT_EQ(Ctl({"config", "events", "disable", "ProcessExec"}).status, 0);
  EXPECT_FALSE(exec_enabled());
  EXPECT_EQ(Ctl({"config", "events", "enable", "EVENT_TYPE_PROCESS_CREATED"}).status, 0);
  EXPECT_TRUE(exec_enabled());
  EXPECT_EQ(Ctl({"config", "events", "disable", "all"}).status, 0);
  EXPECT_FALSE(exec_enabled());
  r = Ctl({"config", "events", "enable", "NoSuchEvent,ALL"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("NoSuchEvent not found\n"), std::string::npos);
  EXPECT_TRUE(exec_enabled());

  // Modules: the process monitor unloaded and loaded again.
  EXPECT_EQ(Ctl({"config", "modules", "disable", "procmon"}).status, 0);
  status = StatusJson();
  const json* stopped = Plugin(status, "procmon");
  EXPECT_TRUE(!stopped || (*stopped)["state"] != 4) << status.dump(2);
  EXPECT_EQ(Ctl({"config", "modules", "enable", "procmon"}).status, 0);
  status = StatusJson();
  ASSERT_TRUE(Plugin(status, "procmon"));
  EXPECT_EQ((*Plugin(status, "procmon"))["state"], 4);

  // Isolation: the agent's own refusal reaches the administrator.
  r = Ctl({"net", "isolation", "on"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Command error: rpc error: code = Unknown desc = Isolation is not supported\n");
  EXPECT_EQ(Ctl({"net", "server"}).out, "127.0.0.1\n");

  // The dashboard with the agent's modules active.
  const std::string live = OpenDashboard("300");
  screen = WaitForScreen(live, "procmon");
  EXPECT_NE(screen.find("procmon"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Active"), std::string::npos) << screen;
  EXPECT_NE(screen.find(std::to_string(agent_)), std::string::npos) << screen;
  EXPECT_NE(screen.find("CPU usage: "), std::string::npos) << screen;
  EXPECT_NE(screen.find("RSS: "), std::string::npos) << screen;

  // Stopped: the inactive report, document and dashboard.
  StopAgent();
  r = Ctl({"status", "-c"});
  EXPECT_EQ(r.out, "Status: Inactive\n");
  EXPECT_EQ(StatusJson(), json::parse(R"({"Active": false, "Status": null, "Metrics": null})"));
  screen = WaitForScreen(live, "Inactive");
  EXPECT_NE(screen.find("Inactive"), std::string::npos) << screen;
  EXPECT_NE(screen.find("CPU usage: 0.00 %"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Memory usage: 0.00 %"), std::string::npos) << screen;

  // q gives the terminal back.
  test_support::RunCommand({"tmux", "-L", live, "send-keys", "q"});
  screen = WaitForScreen(live, "DASHBOARD-CLOSED");
  EXPECT_NE(screen.find("DASHBOARD-CLOSED"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Morvane EDR"), std::string::npos) << screen;
  // Ctrl+C as well.
  test_support::RunCommand({"tmux", "-L", early, "send-keys", "C-c"});
  EXPECT_NE(WaitForScreen(early, "DASHBOARD-CLOSED").find("DASHBOARD-CLOSED"), std::string::npos);
}

}  // namespace
