// local_commands_test.cc — the control socket over a real unix socket: root is
// served, any other user is refused, and the socket file is root's alone.
#include "edr/ctlserver/local_commands.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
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

// Runs the child half of a test: this test binary again, with only the child test `test`
// selected and `value` in the variable `env`, as `nobody` when asked. Returns the child's exit
// status.
int RunChild(const std::string& test, const char* env, const std::string& value, bool as_nobody) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (as_nobody && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(90);
    setenv(env, value.c_str(), 1);
    const std::string filter = "--gtest_filter=" + test;
    execl("/proc/self/exe", "local_commands_child", filter.c_str(), static_cast<char*>(nullptr));
    _exit(91);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunAsNobody(const std::filesystem::path& socket) {
  return RunChild("ControlSocketChild.CallAsCurrentUser", "CTL_CHILD_SOCKET", socket.string(), true);
}

// The child: exits with the gRPC status code of one GetStatus call.
TEST(ControlSocketChild, CallAsCurrentUser) {
  const char* socket = std::getenv("CTL_CHILD_SOCKET");
  if (!socket) GTEST_SKIP() << "runs only as the child of a control socket test";
  proto::StatusCommandResult out;
  std::_Exit(static_cast<int>(CallStatus(socket, &out).error_code()));
}

// The child: serves a control socket, takes away every free descriptor, lets a client
// connect (its connection cannot be accepted) and exits 0 when the process then stays nearly
// idle for a second, 1 when it spins.
TEST(ControlSocketChild, IdlesWhileNoDescriptorIsLeft) {
  const char* dir = std::getenv("CTL_CHILD_DIR");
  if (!dir) GTEST_SKIP() << "runs only as the child of a control socket test";
  FakeTarget target;
  LocalCommandsWorker worker(target);
  const std::filesystem::path path = std::filesystem::path(dir) / "agent-command.s";
  if (!worker.ListenAndServeLocal(path)) std::_Exit(2);
  const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int lowest_free = ::dup(client);
  ::close(lowest_free);
  rlimit none{static_cast<rlim_t>(lowest_free), static_cast<rlim_t>(lowest_free)};
  if (client < 0 || ::setrlimit(RLIMIT_NOFILE, &none) != 0) std::_Exit(3);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (::connect(client, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) std::_Exit(4);
  auto cpu = [] {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
  };
  const double before = cpu();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // A spinning accept loop takes a whole core; a paused one a few milliseconds.
  std::_Exit(cpu() - before < 0.3 ? 0 : 1);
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

TEST_F(ControlSocket, RunningOutOfDescriptorsDoesNotSpin) {
  EXPECT_EQ(RunChild("ControlSocketChild.IdlesWhileNoDescriptorIsLeft", "CTL_CHILD_DIR", dir_.path().string(), false), 0);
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
