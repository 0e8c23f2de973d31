// travik_run_test.cc — the real agent (test build) started with a configuration
// signed by a test CA, talking to the fake management server over TLS, serving
// its control socket, and stopped by signals.
#include <gtest/gtest.h>
#include <grpcpp/grpcpp.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "ipc.grpc.pb.h"
#include "qor/xdr/api/solvane_service.pb.h"
#include "tests/fakes/fake_mgmt_server.h"
#include "tests/support/engine_load.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs `program` `count` times, one after the other: activity the agent sees.
void RunPrograms(const fs::path& program, int count) {
  for (int i = 0; i < count; ++i) {
    const pid_t child = fork();
    if (child == 0) {
      execl(program.c_str(), program.c_str(), nullptr);
      _exit(127);
    }
    waitpid(child, nullptr, 0);
  }
}

class TravikRun : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "ca");
    fs::create_directories(dir_ / "etc");
    fs::create_directories(dir_ / "plugins");
    mgmt_ca_ = std::make_unique<test_support::TestCa>(dir_ / "ca", "Test Management CA");
    server_ = mgmt_ca_->Issue("server", "mgmt.test");
    client_ = mgmt_ca_->Issue("client", "agent-0001");
    fs::create_directories(dir_ / "sign");
    sign_ca_ = std::make_unique<test_support::TestCa>(dir_ / "sign", "Test Code Signing CA");
    signer_ = sign_ca_->Issue("signer", "Config Signer");
    fakes::FakeServerOptions o;
    o.server_cert_pem = test_support::ReadAll(server_.cert_pem);
    o.server_key_pem = test_support::ReadAll(server_.key_pem);
    o.client_ca_pem = test_support::ReadAll(mgmt_ca_->ca().cert_pem);
    server = fakes::FakeManagementServer::Start(o);
    ASSERT_TRUE(server);
    const std::string config = "{\"ServerHost\": \"127.0.0.1\", \"ServerPort\": " + std::to_string(server->Port()) +
                               ", \"HttpHost\": \"mgmt.test\", \"Tls\": true, \"ConfigId\": \"cfg-42\"," +
                               " \"TlsClientCert\": \"" + client_.BareCert() + "\", \"TlsClientKey\": \"" +
                               client_.BareRsaKey() + "\", \"SignCert\": \"" + signer_.BareCert() + "\"}";
    config_ = dir_.Write("etc/config.json", config);
    dir_.Write("etc/config.json.sig", test_support::SignFile(signer_, config_));
    dir_.Write("plugins/procmon_config.yml",
               "plugin:\n  name: procmon\n  meta:\n    load: builtin\n    type: provider\n    on_panic: restart\n");
  }

  // An agent a failed assertion left behind must not outlive the test (it
  // holds kernel programs and keeps watching the host).
  void TearDown() override {
    for (pid_t pid : started_) {
      if (waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  }

  pid_t Start(const fs::path& log, std::vector<std::string> extra = {}) {
    const pid_t pid = fork();
    if (pid == 0) {
      // As a shell starts a job: a process group of its own, which a terminal's Ctrl-C reaches whole.
      if (own_group_) setpgid(0, 0);
      setenv("TRAVIK_TEST_CODE_SIGN_CERT", sign_ca_->ca().cert_pem.c_str(), 1);
      setenv("GRPC_DEFAULT_SSL_ROOTS_FILE_PATH", mgmt_ca_->ca().cert_pem.c_str(), 1);
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 1);
      dup2(fd, 2);
      const std::string c = config_.string(), s = (dir_ / "etc/config.json.sig").string(),
                        w = (dir_ / "run").string(), p = (dir_ / "plugins").string(),
                        l = (dir_ / "ep.log").string(), sock = Socket().string(),
                        m = (dir_ / "machine-id").string(), f = (dir_ / "filters").string();
      std::vector<std::string> args = {"travik", "run", "-c", c, "-s", s, "-t", w, "-p", p, "-l", l,
                                        "--control-socket", sock, "--machine-id-path", m, "--filters-dir", f};
      args.insert(args.end(), extra.begin(), extra.end());
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(TRAVIK_TEST_BIN, argv.data());
      _exit(127);
    }
    started_.push_back(pid);
    return pid;
  }
  struct Outcome {
    int status = -1;
    std::string out, err;
  };
  // Runs one command of the program to its end; `uid` other than 0 drops root first.
  Outcome RunTravik(std::vector<std::string> args, uid_t uid = 0) {
    const fs::path out = dir_ / "cmd.out", err = dir_ / "cmd.err";
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("TRAVIK_TEST_CODE_SIGN_CERT", sign_ca_->ca().cert_pem.c_str(), 1);
      dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
      dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
      if (uid != 0 && (setgid(uid) != 0 || setuid(uid) != 0)) _exit(126);
      args.insert(args.begin(), "travik");
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(TRAVIK_TEST_BIN, argv.data());
      _exit(127);
    }
    Outcome o;
    o.status = WaitExit(pid);
    o.out = test_support::ReadAll(out);
    o.err = test_support::ReadAll(err);
    return o;
  }
  // A configuration for the same server with another id and host name, signed.
  std::pair<fs::path, fs::path> NewSignedConfig(const std::string& id, const std::string& host) {
    const std::string config = "{\"ServerHost\": \"" + host + "\", \"ServerPort\": " +
                               std::to_string(server->Port()) + ", \"HttpHost\": \"mgmt.test\", \"Tls\": true, " +
                               "\"ConfigId\": \"" + id + "\", \"TlsClientCert\": \"" + client_.BareCert() +
                               "\", \"TlsClientKey\": \"" + client_.BareRsaKey() + "\", \"SignCert\": \"" +
                               signer_.BareCert() + "\"}";
    const fs::path c = dir_.Write(id + ".json", config);
    const fs::path s = dir_.Write(id + ".json.sig", test_support::SignFile(signer_, c));
    return {c, s};
  }
  std::unique_ptr<proto::CtlService::Stub> Stub() {
    return proto::CtlService::NewStub(
        grpc::CreateChannel("unix:" + Socket().string(), grpc::InsecureChannelCredentials()));
  }

  fs::path Socket() const { return socket_.empty() ? dir_ / "etc/agent-command.s" : socket_; }
  fs::path ConfigureEngine(const std::string& link = "");

  bool WaitForLog(const fs::path& log, const std::string& text) {
    for (int i = 0; i < 600; ++i) {
      if (test_support::ReadAll(log).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  int WaitExit(pid_t pid) {
    int status = 0;
    for (int i = 0; i < 600; ++i) {
      if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      std::this_thread::sleep_for(50ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -2;
  }

  test_support::TempDir dir_;
  std::unique_ptr<test_support::TestCa> mgmt_ca_, sign_ca_;
  test_support::TestCert server_, client_, signer_;
  std::unique_ptr<fakes::FakeManagementServer> server;
  fs::path config_;
  fs::path socket_;  // the default when empty
  bool own_group_ = false;
  std::vector<pid_t> started_;
};

TEST_F(TravikRun, StartsServesStatusAndStopsOnTerm) {
  const fs::path log = dir_ / "out.txt";
  const pid_t pid = Start(log);
  ASSERT_TRUE(WaitForLog(log, "Starting plugins")) << test_support::ReadAll(log);
  // Start-up lines in order.
  const std::string out = test_support::ReadAll(log);
  size_t at = 0;
  for (const char* line : {"Loaded runtime options", "Boot ID: ", "Run ID: ", "Config ID: cfg-42",
                           "\tMachine id: ", "Loading builtin filters", "Reserving ",
                           "Starting local gRPC command listener on ",
                           "Initializing BPF bpf watcher",
                           "Starting plugins"}) {
    const size_t found = out.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << out;
    at = found;
  }
  // The control socket answers root.
  auto stub = proto::CtlService::NewStub(
      grpc::CreateChannel("unix:" + Socket().string(), grpc::InsecureChannelCredentials()));
  grpc::ClientContext ctx;
  ctx.set_deadline(std::chrono::system_clock::now() + 10s);
  proto::StatusCommand req;
  proto::StatusCommandResult status;
  ASSERT_TRUE(stub->GetStatus(&ctx, req, &status).ok());
  EXPECT_EQ(status.process_id(), static_cast<uint32_t>(pid));
  EXPECT_EQ(status.config().server_host(), "127.0.0.1");
  EXPECT_EQ(status.machine_id().size(), 36u);
  ASSERT_EQ(status.plugins_size(), 1);  // the process monitor, from its file
  EXPECT_EQ(status.plugins(0).state(), proto::PLUGIN_STATE_ACTIVE);
  // Ignored signals, then the orderly stop.
  kill(pid, SIGHUP);
  kill(pid, SIGUSR1);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0);
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0) << test_support::ReadAll(log);
  const std::string end = test_support::ReadAll(log);
  EXPECT_NE(end.find("Got terminated signal"), std::string::npos);
  EXPECT_NE(end.find("Stop complete"), std::string::npos);
}

TEST_F(TravikRun, AbortIsFatalAndASecondAgentIsRefused) {
  const fs::path log = dir_ / "out.txt";
  const pid_t pid = Start(log);
  ASSERT_TRUE(WaitForLog(log, "Starting plugins")) << test_support::ReadAll(log);
  const fs::path log2 = dir_ / "out2.txt";
  const pid_t second = Start(log2);
  EXPECT_EQ(WaitExit(second), 1);
  EXPECT_NE(test_support::ReadAll(log2).find("fslock is already locked"), std::string::npos)
      << test_support::ReadAll(log2);
  kill(pid, SIGABRT);
  EXPECT_EQ(WaitExit(pid), 1);
  EXPECT_NE(test_support::ReadAll(log).find("Got unexpected aborted signal"), std::string::npos);
}

TEST_F(TravikRun, UnsignedConfigurationIsFatal) {
  dir_.Write("etc/config.json.sig", "AAAA");
  const fs::path log = dir_ / "out.txt";
  EXPECT_EQ(WaitExit(Start(log)), 1);
  EXPECT_NE(test_support::ReadAll(log).find("Error starting Morvane XDR Endpoint Agent: "), std::string::npos)
      << test_support::ReadAll(log);
  // Also in the log file, where a service's start-up failure is looked for.
  EXPECT_NE(test_support::ReadAll(dir_ / "ep.log").find("FATAL"), std::string::npos);
  EXPECT_NE(test_support::ReadAll(dir_ / "ep.log").find("Error starting Morvane XDR Endpoint Agent: "), std::string::npos)
      << test_support::ReadAll(dir_ / "ep.log");
}

}  // namespace

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(TravikRun, CommandsAnswerWithTheirTextsAndStatuses) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;  // parts expected in each ("" to skip)
    std::string not_out;   // a part that must not be in standard output
  };
  for (const Case& c : std::vector<Case>{
           {{"version"}, 0, "", " build: ", "Certificate: "},
           {{"version", "full"}, 0, "Certificate: ", " build: ", ""},
           {{"version", "other"}, 0, "", " build: ", "Certificate: "},
           {{"apply", "config", "only-one"}, 1, "", "requires at least 2 arg(s), only received 1", ""},
           {{"test", "-m", "comm,xyz"}, 1, "Unknown test mode: xyz", "", ""},
           {{"test"}, 1, "Test mode unavailable", "", ""},
           {{"help"}, 1, "", "", ""},
           {{}, 0, "run", "", ""},
           {{"apply"}, 0, "config", "", ""},
           // Every command's usage lists the flags that hold for every command.
           {{"run", "--help"}, 0, "Global options:\n  --native-dns", "", ""},
           {{"apply", "config", "--help"}, 0, "  -c,--config TEXT            Config path\n", "", ""},
       }) {
    std::string name;
    for (const auto& a : c.args) name += a + " ";
    const Outcome o = RunTravik(c.args);
    EXPECT_EQ(o.status, c.status) << name << o.out << o.err;
    // Log lines of error level go to standard error, the others to standard output.
    EXPECT_TRUE(c.out.empty() || Has(o.out + o.err, c.out)) << name << "\n" << o.out;
    EXPECT_TRUE(c.err.empty() || Has(o.err, c.err)) << name << "\n" << o.err;
    EXPECT_TRUE(c.not_out.empty() || !Has(o.out, c.not_out)) << name << "\n" << o.out;
  }
  // The test mode's warning comes before the verdict.
  const Outcome t = RunTravik({"test", "-m", "comm,xyz"});
  ASSERT_TRUE(Has(t.err, "Test mode unavailable")) << t.err;
  EXPECT_LT(t.err.find("Unknown test mode: xyz"), t.err.find("Test mode unavailable"));
}

TEST_F(TravikRun, EveryCommandRefusesOtherUsers) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"version"}, {"version", "full"}, {"run"}, {"apply", "config", "a", "b"}, {"test"}, {}}) {
    const Outcome o = RunTravik(args, 65534);
    EXPECT_EQ(o.status, 1) << (args.empty() ? "" : args[0]);
    EXPECT_TRUE(Has(o.out + o.err, "You must be a root user to perform this command")) << o.out << o.err;
  }
}

TEST_F(TravikRun, ApplyConfigReplacesTheFilesOnlyWhenSigned) {
  const fs::path conf = dir_ / "etc/config.json", sig = dir_ / "etc/config.json.sig";
  const std::string oldConf = test_support::ReadAll(conf), oldSig = test_support::ReadAll(sig);
  auto [c, s] = NewSignedConfig("cfg-43", "localhost");
  // A signature of other bytes: nothing changes.
  const fs::path wrong = dir_.Write("wrong.sig", test_support::SignFile(signer_, sig));
  Outcome o = RunTravik({"apply", "config", c.string(), wrong.string(), "-c", conf.string(), "-s", sig.string()});
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(Has(o.err, "Unable to apply config: ")) << o.err;
  EXPECT_EQ(test_support::ReadAll(conf), oldConf);
  EXPECT_EQ(test_support::ReadAll(sig), oldSig);
  // A missing file.
  o = RunTravik({"apply", "config", (dir_ / "none.json").string(), s.string(), "-c", conf.string(), "-s",
                 sig.string()});
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(Has(o.err, "Unable to apply config: ")) << o.err;
  // The signature's destination cannot be written.
  o = RunTravik({"apply", "config", c.string(), s.string(), "-c", conf.string(), "-s",
                 (dir_ / "nodir/config.json.sig").string()});
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(Has(o.err, "Unable to commit signature update: ")) << o.err;
  EXPECT_EQ(test_support::ReadAll(conf), oldConf);
  // The configuration's destination cannot be written: the old signature is back.
  o = RunTravik({"apply", "config", c.string(), s.string(), "-c", (dir_ / "nodir/config.json").string(), "-s",
                 sig.string()});
  EXPECT_EQ(o.status, 1);
  EXPECT_FALSE(o.err.empty());
  EXPECT_EQ(test_support::ReadAll(sig), oldSig);
  // Signed: both replaced, the old ones kept as backups, the given files left.
  o = RunTravik({"apply", "config", c.string(), s.string(), "-c", conf.string(), "-s", sig.string()});
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_TRUE(Has(o.out, "Config cfg-43 succsessfully applied\n")) << o.out;
  EXPECT_EQ(test_support::ReadAll(conf), test_support::ReadAll(c));
  EXPECT_EQ(test_support::ReadAll(sig), test_support::ReadAll(s));
  EXPECT_EQ(test_support::ReadAll(dir_ / "etc/config.json.bkp"), oldConf);
  EXPECT_EQ(test_support::ReadAll(dir_ / "etc/config.json.sig.bkp"), oldSig);
  EXPECT_TRUE(fs::exists(c));
}

TEST_F(TravikRun, ControlSocketUpdatesAndSwitches) {
  // A file left at the socket path by an earlier run is replaced.
  dir_.Write("etc/agent-command.s", "left over");
  const fs::path log = dir_ / "out.txt";
  const pid_t pid = Start(log, {"-D", "events,plugin:procmon,foo", "-j", "1"});
  ASSERT_TRUE(WaitForLog(log, "Starting plugins")) << test_support::ReadAll(log);
  const std::string start = test_support::ReadAll(log);
  EXPECT_TRUE(Has(start, "Unknown debug mode: foo")) << start;
  EXPECT_TRUE(Has(start, "Agent debugging enabled")) << start;
  EXPECT_TRUE(Has(start, "Events debugging enabled")) << start;
  EXPECT_FALSE(Has(start, "Work Pool debugging enabled")) << start;
  // The processor limit holds for the whole process.
  const std::string procStatus = test_support::ReadAll("/proc/" + std::to_string(pid) + "/status");
  const size_t at = procStatus.find("Cpus_allowed_list:");
  ASSERT_NE(at, std::string::npos);
  const std::string cpus = procStatus.substr(at, procStatus.find('\n', at) - at);
  EXPECT_EQ(cpus.find_first_of(",-"), std::string::npos) << cpus;

  auto stub = Stub();
  auto call = [&](auto method, const auto& req, auto* reply) {
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + 20s);
    return (stub.get()->*method)(&ctx, req, reply);
  };
  proto::UpdateCommandResult ur;
  grpc::Status st = call(&proto::CtlService::Stub::Update, proto::UpdateCommand{}, &ur);
  EXPECT_EQ(st.error_code(), grpc::StatusCode::UNKNOWN);
  EXPECT_EQ(st.error_message(), "This update type is not supported");
  proto::UpdateCommand wake;
  wake.mutable_update_agent();
  st = call(&proto::CtlService::Stub::Update, wake, &ur);
  EXPECT_EQ(st.error_code(), grpc::StatusCode::UNKNOWN);
  EXPECT_EQ(st.error_message(), "Agent updates are not available in this build");

  // A local configuration whose signature does not verify changes nothing.
  auto [c, s] = NewSignedConfig("cfg-44", "localhost");
  const fs::path wrong = dir_.Write("wrong.sig", test_support::SignFile(signer_, s));
  proto::UpdateCommand local;
  local.mutable_update_config_local()->set_config_path(c.string());
  local.mutable_update_config_local()->set_signature_path(wrong.string());
  st = call(&proto::CtlService::Stub::Update, local, &ur);
  EXPECT_EQ(st.error_code(), grpc::StatusCode::UNKNOWN);
  EXPECT_FALSE(st.error_message().empty());
  proto::StatusCommandResult status;
  ASSERT_TRUE(call(&proto::CtlService::Stub::GetStatus, proto::StatusCommand{}, &status).ok());
  EXPECT_EQ(status.config().server_host(), "127.0.0.1");
  // Signed: in force at once and on disk for the next start.
  local.mutable_update_config_local()->set_signature_path(s.string());
  st = call(&proto::CtlService::Stub::Update, local, &ur);
  EXPECT_TRUE(st.ok()) << st.error_message();
  ASSERT_TRUE(call(&proto::CtlService::Stub::GetStatus, proto::StatusCommand{}, &status).ok());
  EXPECT_EQ(status.config().server_host(), "localhost");
  EXPECT_EQ(test_support::ReadAll(config_), test_support::ReadAll(c));
  EXPECT_TRUE(WaitForLog(log, "Applied new local config, id: cfg-44"));

  // The status leaves unset what the agent does not count.
  const auto& ec = status.agent_status().event_controller_status();
  EXPECT_EQ(ec.in_memory(), 0u);
  EXPECT_EQ(ec.flush_period(), 0u);
  EXPECT_EQ(ec.cache_disk_size(), 0u);
  EXPECT_EQ(ec.dropped(), 0u);
  EXPECT_EQ(status.agent_status().connection_status(), proto::CONNECTED);  // idle channel
  for (const auto& p : status.plugins()) {
    EXPECT_TRUE(p.load_type().empty());
    EXPECT_TRUE(p.config().empty());
  }

  // Switches that cannot act still answer success.
  proto::EnableModulesCommand enable;
  enable.add_modules("nosuch");
  proto::EnableModulesCommandResult er;
  EXPECT_TRUE(call(&proto::CtlService::Stub::EnableModules, enable, &er).ok());
  proto::DisableModulesCommand disable;
  disable.add_modules("procmon");
  proto::DisableModulesCommandResult dr;
  EXPECT_TRUE(call(&proto::CtlService::Stub::DisableModules, disable, &dr).ok());
  proto::EnableEventsCommandResult eer;
  EXPECT_TRUE(call(&proto::CtlService::Stub::EnableEvents, proto::EnableEventsCommand{}, &eer).ok());

  kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0) << test_support::ReadAll(log);
}

TEST_F(TravikRun, MissingSocketDirectoryIsLoggedAndTheAgentRuns) {
  const fs::path log = dir_ / "out.txt";
  socket_ = dir_ / "nodir/agent-command.s";
  const pid_t pid = Start(log);
  ASSERT_TRUE(WaitForLog(log, "Starting plugins")) << test_support::ReadAll(log);
  EXPECT_TRUE(Has(test_support::ReadAll(log), "Unable to create unix socket " + (dir_ / "nodir").string()));
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0);
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
}

}  // namespace

// The whole detection road on this host: the agent starts the engine, an exec of the test
// program reaches the management server as an event and the engine's verdict on it as a report.
// The engine as the agent runs it, with its files under dir/zoral; `link` adds settings of the
// engine link. Returns that directory.
fs::path TravikRun::ConfigureEngine(const std::string& link) {
  const fs::path z = dir_ / "zoral";
  fs::create_directories(z / "cfg");
  dir_.Write("zoral/cfg/default.toml",
             "test = false\n[logging]\nlog_path = \"" + (z / "logs").string() +
                 "\"\nlog_verbose = 3\njson_verbose = 3\n[core.engine]\ncontext_path = \"" + (z / "ctx").string() +
                 "\"\nshared_state_path = \"" + (z / "shared.state").string() +
                 "\"\nwhitelist_reload_interval = 60\nmigrations_tools_path = \"\"\nlong_batch_timeout = 1000\n"
                 "[core.engine.queue]\nglobal_in_memory_capacity = 1000000\namortization = 2\n"
                 "[core.engine.suricata]\n[core.engine.user_rules]\n[core.server]\nsocket = \"" +
                 (z / "zoral.sock").string() + "\"\npb_socket = \"" + (z / "pb.sock").string() +
                 "\"\nrun_flag_file = \"" + (z / "run.flag").string() +
                 "\"\n[plugins]\ndynsigma_skip_reload = true\nmark_filters_skip_reload = true\n"
                 "[plugins.reporting.file]\nreports_dir = \"" + (z / "reports").string() + "\"\n");
  dir_.Write("plugins/zoral_config.yml",
             "plugin:\n  name: zoral\n  meta:\n    load: builtin\n    type: processor_provider\n    on_panic: restart\n"
             "config:\n  zoral_path: " ZORAL_BIN "\n  unix_path: " + (z / "pb.sock").string() +
                 "\n  configuration: " + (z / "cfg").string() + "\n  run_zoral_on_start: true\n" + link);
  // The engine is started only where the configuration asks for detection.
  std::string config = test_support::ReadAll(config_);
  config.insert(config.rfind('}'), ", \"Modules\": {\"Detection\": true, \"ProcessMonitor\": true}");
  dir_.Write("etc/config.json", config);
  dir_.Write("etc/config.json.sig", test_support::SignFile(signer_, config_));
  return z;
}

TEST_F(TravikRun, DetectionTravelsFromExecToTheManagementServer) {
  const fs::path z = ConfigureEngine();
  // The test signature marks any program whose path ends in /tmp/agent_special_test.
  fs::create_directories(dir_ / "tmp");
  const fs::path program = dir_ / "tmp/agent_special_test";
  fs::copy_file("/bin/true", program);
  fs::permissions(program, fs::perms::owner_all);

  const fs::path log = dir_ / "out.txt";
  const pid_t pid = Start(log);
  ASSERT_TRUE(WaitForLog(log, "Starting plugins")) << test_support::ReadAll(log);
  for (int i = 0; i < 600 && !fs::exists(z / "pb.sock"); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(fs::exists(z / "pb.sock")) << test_support::ReadAll(log);

  const auto exec_seen = [&] {
    for (const auto& call : server->Calls(fakes::methods::kUploadEvents)) {
      const auto& req = static_cast<const qor::xdr::api::UploadEventsRequest&>(*call.request);
      for (const auto& e : req.events())
        if (e.data().has_process_exec() &&
            e.data().process_exec().target().image().file().path() == program.string())
          return true;
    }
    return false;
  };
  // A quiet host's events wait until a batch is worth sending, so the program is run in
  // bursts until both the event and the engine's report have gone out.
  bool seen = false, reported = false;
  for (int attempt = 0; attempt < 60 && !(seen && reported); ++attempt) {
    RunPrograms(program, 40);
    reported = server->WaitForCalls(fakes::methods::kUploadZoralReport, 1, 1500ms);
    seen = seen || exec_seen();
  }
  if (!seen) {
    std::string execs;
    for (const auto& call : server->Calls(fakes::methods::kUploadEvents))
      for (const auto& e : static_cast<const qor::xdr::api::UploadEventsRequest&>(*call.request).events())
        if (e.data().has_process_exec()) execs += e.data().process_exec().target().image().file().path() + "\n";
    FAIL() << "the exec never reached UploadEvents; execs seen:\n" << execs << test_support::ReadAll(log);
  }
  ASSERT_TRUE(reported) << test_support::ReadAll(log) << "\nengine log:\n" << test_support::ReadAll(z / "logs/zoral.log");
  const auto reports = server->Calls(fakes::methods::kUploadZoralReport);
  const auto& report = static_cast<const qor::xdr::api::UploadZoralReportRequest&>(*reports.front().request);
  EXPECT_NE(report.report().find("\"special_test_sig\""), std::string::npos) << report.report();
  EXPECT_NE(report.report().find("test_ioc_process"), std::string::npos) << report.report();
  // Handed over: the report's file is gone from the reports directory (the host, still marked,
  // may have been reported again since).
  const size_t at = report.report().find("\"report_id\":\"");
  ASSERT_NE(at, std::string::npos) << report.report();
  const std::string id = report.report().substr(at, 50);
  for (const auto& f : fs::directory_iterator(z / "reports"))
    if (f.is_regular_file()) {
      EXPECT_EQ(test_support::ReadAll(f.path()).find(id), std::string::npos) << f.path();
    }

  kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0) << test_support::ReadAll(log);
  // The engine stopped with the agent.
  const auto engine_running = [&] {
    for (const auto& p : fs::directory_iterator("/proc")) {
      std::ifstream in(p.path() / "cmdline");
      std::string cmd((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (cmd.find((z / "cfg").string()) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_FALSE(engine_running());
  // Stopped, not killed: the engine wrote its state on the way out.
  const std::string engine_log = test_support::ReadAll(z / "logs/zoral.log");
  EXPECT_NE(engine_log.find("Dumped shared state to: " + (z / "shared.state").string()), std::string::npos)
      << engine_log.substr(engine_log.size() > 4000 ? engine_log.size() - 4000 : 0);
  EXPECT_TRUE(fs::exists(z / "shared.state"));
}

namespace {

// The engine processes started for the engine settings in `z`.
std::vector<pid_t> EnginePids(const fs::path& z) {
  std::vector<pid_t> pids;
  for (const auto& p : fs::directory_iterator("/proc")) {
    const std::string name = p.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string cmd = test_support::ReadAll(p.path() / "cmdline");
    const std::string stat = test_support::ReadAll(p.path() / "stat");
    const bool zombie = stat.find(") Z ") != std::string::npos;
    if (!zombie && cmd.find((z / "cfg").string()) != std::string::npos) pids.push_back(std::stoi(name));
  }
  return pids;
}

// One line to the engine's text socket and its reply line; empty when it does not answer.
std::string EngineCommand(const fs::path& z, const std::string& line) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, (z / "zoral.sock").c_str(), sizeof addr.sun_path - 1);
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string out = line + "\n";
    if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(out.size())) {
      char c;
      while (::recv(fd, &c, 1, 0) == 1 && c != '\n') reply += c;
    }
  }
  ::close(fd);
  return reply;
}

// Runs programs until the engine holds a context for this host (the agent feeds it every event).
bool EngineHoldsAHost(const fs::path& z) {
  for (int i = 0; i < 300; ++i) {
    const std::string sizes = EngineCommand(z, "sizes");
    if (sizes.starts_with("{\"status\":\"ok\",\"result\":\"Total context size")) return true;
    RunPrograms("/bin/true", 20);
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

std::string Tail(const std::string& text) { return text.substr(text.size() > 4000 ? text.size() - 4000 : 0); }

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// What a stop that keeps the engine's work leaves behind: the engine gone, its dump logged and
// its files in place, nothing forced.
void ExpectEngineStateKept(const fs::path& z) {
  const std::string engine_log = test_support::ReadAll(z / "logs/zoral.log");
  EXPECT_NE(engine_log.find("Dumped host context"), std::string::npos) << Tail(engine_log);
  EXPECT_NE(engine_log.find("Dumped shared state to: " + (z / "shared.state").string()), std::string::npos)
      << Tail(engine_log);
  EXPECT_EQ(engine_log.find("force exit"), std::string::npos) << Tail(engine_log);
  EXPECT_TRUE(fs::exists(z / "shared.state"));
  EXPECT_TRUE(fs::exists(z / "ctx") && !fs::is_empty(z / "ctx"));
  EXPECT_FALSE(fs::exists(z / "run.flag")) << "a graceful stop removes the run flag";
  // A clean stop leaves no socket files.
  EXPECT_FALSE(fs::exists(z / "zoral.sock"));
  EXPECT_FALSE(fs::exists(z / "pb.sock"));
}

}  // namespace

// Ctrl-C in the terminal of the run command reaches its whole process group, and the run
// script passes a SIGTERM on: the agent stops once, and it alone stops the engine, which
// writes its contexts and state.
TEST_F(TravikRun, CtrlCToTheRunCommandsGroupKeepsTheEngineState) {
  const fs::path z = ConfigureEngine();
  own_group_ = true;
  const fs::path log = dir_ / "out.txt";
  const pid_t pid = Start(log);
  ASSERT_TRUE(WaitForLog(log, "Starting plugins")) << test_support::ReadAll(log);
  ASSERT_TRUE(EngineHoldsAHost(z)) << test_support::ReadAll(log);
  ASSERT_EQ(EnginePids(z).size(), 1u);

  ASSERT_EQ(kill(-pid, SIGINT), 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_EQ(WaitExit(pid), 0) << Tail(test_support::ReadAll(log));
  EXPECT_TRUE(EnginePids(z).empty());
  const std::string out = test_support::ReadAll(log);
  EXPECT_EQ(Count(out, "Stopping Morvane XDR Endpoint Agent"), 1u) << Tail(out);
  EXPECT_EQ(Count(out, "Stop complete"), 1u) << Tail(out);
  EXPECT_FALSE(fs::exists(Socket())) << "a clean stop removes the control socket";
  ExpectEngineStateKept(z);
}

// An agent killed outright takes its engine along (the kernel's parent-death signal, sent
// once for every thread of the agent as it goes), and the engine still writes its state.
TEST_F(TravikRun, AnAgentKilledOutrightLeavesTheEngineItsState) {
  const fs::path z = ConfigureEngine();
  const fs::path log = dir_ / "out.txt";
  const pid_t pid = Start(log);
  ASSERT_TRUE(WaitForLog(log, "Starting plugins")) << test_support::ReadAll(log);
  ASSERT_TRUE(EngineHoldsAHost(z)) << test_support::ReadAll(log);
  ASSERT_EQ(EnginePids(z).size(), 1u);

  ASSERT_EQ(kill(pid, SIGKILL), 0);
  EXPECT_EQ(WaitExit(pid), -1);
  for (int i = 0; i < 600 && !EnginePids(z).empty(); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(EnginePids(z).empty()) << "the engine outlived its agent";
  ExpectEngineStateKept(z);
}


// A stop while the engine has a backlog: the engine drains only for its share of the stop
// budget that the agent handed it, counts what is left, and writes its contexts and state
// before the agent's grace runs out.
TEST_F(TravikRun, StopUnderLoadKeepsTheEngineState) {
  const fs::path z = ConfigureEngine("  shutdown_timeout_ms: 6000\n");
  const fs::path log = dir_ / "out.txt";
  const pid_t pid = Start(log);
  ASSERT_TRUE(WaitForLog(log, "Starting plugins")) << test_support::ReadAll(log);
  ASSERT_TRUE(EngineHoldsAHost(z)) << test_support::ReadAll(log);

  // The backlog builds up while the engine is suspended and is let go just before the stop.
  ASSERT_EQ(EngineCommand(z, "engine suspend"), R"({"status":"ok","result":{"state":"Suspending"}})");
  // More than the engine gets through in the agent's whole grace, on any machine this runs on.
  ASSERT_TRUE(test_support::QueueEngineBacklog((z / "pb.sock").string(), "LOADED-HOST", 150000));
  ASSERT_EQ(EngineCommand(z, "engine resume").substr(0, 22), R"({"status":"ok","result)");
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_EQ(WaitExit(pid), 0) << Tail(test_support::ReadAll(log));
  const std::string out = test_support::ReadAll(log);
  EXPECT_EQ(out.find("did not stop within"), std::string::npos) << Tail(out);
  const std::string engine_log = test_support::ReadAll(z / "logs/zoral.log");
  EXPECT_NE(engine_log.find("batches remaining after 3000 ms of draining, dump context and exit"), std::string::npos)
      << Tail(engine_log);
  EXPECT_NE(engine_log.find("batches left unprocessed in the input queue"), std::string::npos) << Tail(engine_log);
  ExpectEngineStateKept(z);
}

// A management server that is down is retried every few hundred milliseconds; the log says
// so once and then once per quiet period, not once per retry.
TEST_F(TravikRun, ADownServerDoesNotFloodTheLog) {
  server->Shutdown();
  const fs::path log = dir_ / "out.txt";
  const pid_t pid = Start(log);
  ASSERT_TRUE(WaitForLog(log, "Starting plugins")) << test_support::ReadAll(log);
  RunPrograms("/bin/true", 200);
  ASSERT_TRUE(WaitForLog(log, "An error occurred while uploading some events"));
  std::this_thread::sleep_for(4s);  // about 40 retries
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
  for (const fs::path& where : {log, dir_ / "ep.log"}) {
    const std::string out = test_support::ReadAll(where);
    const size_t errors = Count(out, "An error occurred while uploading some events");
    EXPECT_GE(errors, 1u) << where;
    EXPECT_LE(errors, 2u) << where << "\n" << Tail(out);
  }
}
