// travik_run_test.cc — the real agent (test build) started with a configuration
// signed by a test CA, talking to the fake management server over TLS, serving
// its control socket, and stopped by signals.
#include <gtest/gtest.h>
#include <grpcpp/grpcpp.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "ipc.grpc.pb.h"
#include "tests/fakes/fake_mgmt_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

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

  pid_t Start(const fs::path& log) {
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("TRAVIK_TEST_CODE_SIGN_CERT", sign_ca_->ca().cert_pem.c_str(), 1);
      setenv("GRPC_DEFAULT_SSL_ROOTS_FILE_PATH", mgmt_ca_->ca().cert_pem.c_str(), 1);
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 1);
      dup2(fd, 2);
      const std::string c = config_.string(), s = (dir_ / "etc/config.json.sig").string(),
                        w = (dir_ / "run").string(), p = (dir_ / "plugins").string(),
                        l = (dir_ / "ep.log").string(), sock = Socket().string(),
                        m = (dir_ / "machine-id").string(), f = (dir_ / "filters").string();
      execl(TRAVIK_TEST_BIN, "travik", "run", "-c", c.c_str(), "-s", s.c_str(), "-t", w.c_str(), "-p", p.c_str(),
            "-l", l.c_str(), "--control-socket", sock.c_str(), "--machine-id-path", m.c_str(), "--filters-dir",
            f.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }
  fs::path Socket() const { return dir_ / "etc/agent-command.s"; }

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
                           "Unable to init plug procmon: plugin procmon is not available in this build",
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
  ASSERT_EQ(status.plugins_size(), 1);  // known only from its file now
  EXPECT_EQ(status.plugins(0).state(), proto::PLUGIN_STATE_INACTIVE);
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
}

}  // namespace
