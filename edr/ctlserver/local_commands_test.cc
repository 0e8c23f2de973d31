// local_commands_test.cc — the control socket over a real unix socket: root is
// served, any other user is refused, and the socket file is root's alone.
#include "edr/ctlserver/local_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "tests/support/temp_dir.h"

namespace travik::ctlserver {
namespace {

constexpr uid_t kNobody = 65534;

class FakeTarget final : public ControlTarget {
 public:
  proto::StatusCommandResult GetStatus() override {
    proto::StatusCommandResult r;
    r.set_machine_id("MACHINE-1");
    return r;
  }
  Result<void> LocalConfigUpdate(const std::string& c, const std::string&) override {
    return Error("Unable to verify config " + c);
  }
  Result<void> WakeAgentUpdate() override { return Ok(); }
  Result<void> SetNetworkIsolation(bool) override { return Error("Isolation is not supported"); }
  void UpdateEventStatus(int32_t id, bool on) override {
    std::lock_guard lk(mu);
    events.emplace_back(id, on);
  }
  Result<void> UpdateLoadedPlugins(const std::string& name, bool) override {
    std::lock_guard lk(mu);
    modules.push_back(name);
    return Error("not loaded");
  }
  std::mutex mu;
  std::vector<std::pair<int32_t, bool>> events;
  std::vector<std::string> modules;
};

std::unique_ptr<proto::CtlService::Stub> Dial(const std::filesystem::path& path) {
  return proto::CtlService::NewStub(grpc::CreateChannel("unix:" + path.string(), grpc::InsecureChannelCredentials()));
}

grpc::Status CallStatus(const std::filesystem::path& path, proto::StatusCommandResult* out) {
  grpc::ClientContext ctx;
  ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
  proto::StatusCommand req;
  return Dial(path)->GetStatus(&ctx, req, out);
}

// Runs the child half of a test as `nobody`: this test binary again, with
// only the child test selected. Returns the child's exit status.
int RunAsNobody(const std::filesystem::path& socket) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(90);
    setenv("CTL_CHILD_SOCKET", socket.c_str(), 1);
    execl("/proc/self/exe", "local_commands_child", "--gtest_filter=ControlSocketChild.CallAsCurrentUser",
          static_cast<char*>(nullptr));
    _exit(91);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The child: exits with the gRPC status code of one GetStatus call.
TEST(ControlSocketChild, CallAsCurrentUser) {
  const char* socket = std::getenv("CTL_CHILD_SOCKET");
  if (!socket) GTEST_SKIP() << "runs only as the child of a control socket test";
  proto::StatusCommandResult out;
  std::_Exit(static_cast<int>(CallStatus(socket, &out).error_code()));
}

class ControlSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    // Others may pass through the directory; the socket alone guards itself.
    std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_all | std::filesystem::perms::others_exec |
                                                  std::filesystem::perms::group_exec);
    path_ = dir_ / "agent-command.s";
  }
  test_support::TempDir dir_;
  std::filesystem::path path_;
  FakeTarget target_;
};

TEST_F(ControlSocket, ReplacesALeftOverFileAndIsRootsAlone) {
  dir_.Write("agent-command.s", "left over");
  LocalCommandsWorker worker(target_);
  ASSERT_TRUE(worker.ListenAndServeLocal(path_));
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  proto::StatusCommandResult out;
  ASSERT_TRUE(CallStatus(path_, &out).ok());
  EXPECT_EQ(out.machine_id(), "MACHINE-1");
}

TEST_F(ControlSocket, MissingDirectoryIsReported) {
  LocalCommandsWorker worker(target_);
  auto r = worker.ListenAndServeLocal(dir_ / "missing" / "agent-command.s");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("No such file or directory"), std::string::npos);
}

TEST_F(ControlSocket, OtherUsersAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  LocalCommandsWorker worker(target_);
  ASSERT_TRUE(worker.ListenAndServeLocal(path_));
  // The file's mode keeps others from connecting at all.
  EXPECT_EQ(RunAsNobody(path_), static_cast<int>(grpc::StatusCode::UNAVAILABLE));
  // Even when the file is opened up, the peer check refuses every call.
  ASSERT_EQ(::chmod(path_.c_str(), 0666), 0);
  EXPECT_EQ(RunAsNobody(path_), static_cast<int>(grpc::StatusCode::PERMISSION_DENIED));
  proto::StatusCommandResult out;
  EXPECT_TRUE(CallStatus(path_, &out).ok());  // root still is served
}

TEST_F(ControlSocket, MethodsReportTheirErrorsAsUnknown) {
  LocalCommandsWorker worker(target_);
  ASSERT_TRUE(worker.ListenAndServeLocal(path_));
  auto stub = Dial(path_);
  struct Case {
    std::string name;
    proto::UpdateCommand req;
    grpc::StatusCode code;
    std::string message;
  };
  proto::UpdateCommand none, agent, local;
  agent.mutable_update_agent();
  local.mutable_update_config_local()->set_config_path("/tmp/c.json");
  for (const Case& c : std::initializer_list<Case>{
           {"empty", none, grpc::StatusCode::UNKNOWN, "This update type is not supported"},
           {"agent", agent, grpc::StatusCode::OK, ""},
           {"local", local, grpc::StatusCode::UNKNOWN, "Unable to verify config /tmp/c.json"},
       }) {
    grpc::ClientContext ctx;
    proto::UpdateCommandResult out;
    auto st = stub->Update(&ctx, c.req, &out);
    EXPECT_EQ(st.error_code(), c.code) << c.name;
    EXPECT_EQ(st.error_message(), c.message) << c.name;
  }
  {
    grpc::ClientContext ctx;
    proto::SetNetworkIsolationCommand req;
    proto::SetNetworkIsolationResult out;
    EXPECT_EQ(stub->SetNetworkIsolation(&ctx, req, &out).error_message(), "Isolation is not supported");
  }
  {
    grpc::ClientContext ctx;
    proto::EnableModulesCommand req;
    req.add_modules("procmon");
    req.add_modules("all");
    proto::EnableModulesCommandResult out;
    EXPECT_TRUE(stub->EnableModules(&ctx, req, &out).ok());  // failures are the manager's to log
  }
  {
    grpc::ClientContext ctx;
    proto::DisableEventsCommand req;
    req.add_events(10200);
    req.add_events(0);
    proto::DisableEventsCommandResult out;
    EXPECT_TRUE(stub->DisableEvents(&ctx, req, &out).ok());
  }
  std::lock_guard lk(target_.mu);
  EXPECT_EQ(target_.modules, (std::vector<std::string>{"procmon", "all"}));
  EXPECT_EQ(target_.events, (std::vector<std::pair<int32_t, bool>>{{10200, false}, {0, false}}));
}

}  // namespace
}  // namespace travik::ctlserver
