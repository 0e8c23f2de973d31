// service_test.cc — the agent service core's units: applying a signed
// configuration, the machine id, the panic event, the processor limit, the
// start-up figures and the local end of the management connection.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "edr/core/core_context.h"
#include "edr/pipeline/controller.h"
#include "edr/service/apply_config.h"
#include "edr/service/edr_context.h"
#include "edr/service/local_address.h"
#include "edr/service/max_procs.h"
#include "edr/service/panic_event.h"
#include "edr/service/start_figures.h"
#include "tests/support/recording_controller.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"

namespace travik {
namespace {

namespace fs = std::filesystem;
using test_support::ReadAll;
using test_support::TempDir;

class ApplyConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "ca");
    ca_ = std::make_unique<test_support::TestCa>(dir_ / "ca");
    signer_ = ca_->Issue("signer", "Config Signer");
    fs::create_directories(dir_ / "etc");
    dest_ = {dir_ / "etc/config.json", dir_ / "etc/config.json.sig"};
    dir_.Write("etc/config.json", "old config");
    dir_.Write("etc/config.json.sig", "old signature");
    newConfig_ = dir_.Write("new.json", "{\"ConfigId\": \"cfg-43\", \"ServerHost\": \"10.0.0.1\", \"SignCert\": \"" +
                                            signer_.BareCert() + "\"}");
    newSig_ = dir_.Write("new.json.sig", test_support::SignFile(signer_, newConfig_));
  }
  std::string Anchor() const {
    std::string pem = ReadAll(ca_->ca().cert_pem), out, line;
    std::istringstream in(pem);
    while (std::getline(in, line)) {
      if (line.rfind("-----", 0) != 0) out += line;
    }
    return out;
  }

  TempDir dir_;
  std::unique_ptr<test_support::TestCa> ca_;
  test_support::TestCert signer_;
  ConfigDestinations dest_;
  fs::path newConfig_, newSig_;
};

TEST_F(ApplyConfigTest, ReplacesBothFilesKeepingBackups) {
  auto applied = ApplyConfigFiles(newConfig_, newSig_, dest_, Anchor());
  ASSERT_TRUE(applied.ok()) << applied.error().message();
  EXPECT_EQ(applied->ConfigId, "cfg-43");
  EXPECT_EQ(ReadAll(dest_.config), ReadAll(newConfig_));
  EXPECT_EQ(ReadAll(dest_.signature), ReadAll(newSig_));
  EXPECT_EQ(ReadAll(dir_ / "etc/config.json.bkp"), "old config");
  EXPECT_EQ(ReadAll(dir_ / "etc/config.json.sig.bkp"), "old signature");
  // The given files stay; nothing staged is left beside the destinations.
  EXPECT_TRUE(fs::exists(newConfig_));
  EXPECT_TRUE(fs::exists(newSig_));
  for (const auto& e : fs::directory_iterator(dir_ / "etc")) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name.rfind("upd-", 0) != 0 && name.find(".new-") == std::string::npos) << name;
  }
}

TEST_F(ApplyConfigTest, FailuresNameTheirStepAndLeaveTheFilesInForce) {
  struct Case {
    std::string name;
    std::function<void()> spoil;
    ApplyStep step;
    std::string config_after, signature_after;
  };
  const std::string oldConfig = "old config", oldSig = "old signature";
  for (const Case& c : std::vector<Case>{
           {"signature of other bytes", [&] { dir_.Write("new.json.sig", test_support::SignFile(signer_, newSig_)); },
            ApplyStep::kVerify, oldConfig, oldSig},
           {"missing configuration", [&] { fs::remove(newConfig_); }, ApplyStep::kVerify, oldConfig, oldSig},
           {"missing signature", [&] { fs::remove(newSig_); }, ApplyStep::kVerify, oldConfig, oldSig},
           {"signature destination unwritable",
            [&] { dest_.signature = dir_ / "nodir/config.json.sig"; }, ApplyStep::kSignatureFile, oldConfig, oldSig},
           {"configuration destination unwritable",
            [&] { dest_.config = dir_ / "nodir/config.json"; }, ApplyStep::kConfigFile, oldConfig, oldSig},
       }) {
    SetUp();
    c.spoil();
    auto applied = ApplyConfigFiles(newConfig_, newSig_, dest_, Anchor());
    ASSERT_FALSE(applied.ok()) << c.name;
    ASSERT_NE(applied.error().As<ApplyStep>(), nullptr) << c.name;
    EXPECT_EQ(*applied.error().As<ApplyStep>(), c.step) << c.name << ": " << applied.error().message();
    EXPECT_EQ(ReadAll(dir_ / "etc/config.json"), c.config_after) << c.name;
    EXPECT_EQ(ReadAll(dir_ / "etc/config.json.sig"), c.signature_after) << c.name;
  }
}

TEST_F(ApplyConfigTest, NoSignatureBeforeLeavesNoneAfterAFailure) {
  fs::remove(dest_.signature);
  dest_.config = dir_ / "nodir/config.json";
  ASSERT_FALSE(ApplyConfigFiles(newConfig_, newSig_, dest_, Anchor()).ok());
  EXPECT_FALSE(fs::exists(dest_.signature));
}

TEST(MachineId, ReadMadeAndChanged) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
    std::string id;  // empty: a new id is expected
  };
  for (const Case& c : std::initializer_list<Case>{
           {"absent", std::nullopt, ""},
           {"line end trimmed", std::string("abc\n"), "ABC"},
           {"only line ends", std::string("\n\n"), "(empty)"},
           {"empty", std::string(""), "(empty)"},
           {"other blanks kept", std::string(" x\t\n"), " X\t"},
       }) {
    TempDir dir;
    const fs::path path = dir / ".machine-id";
    if (c.file) dir.Write(".machine-id", *c.file);
    Context core;
    EDRContext ctx(core);
    ASSERT_TRUE(ctx.initMachineId(path).ok()) << c.name;
    if (c.id.empty()) {
      const std::string written = ReadAll(path);
      ASSERT_EQ(written.size(), 36u) << c.name;
      EXPECT_EQ(written.find_first_of("ABCDEF\n"), std::string::npos) << c.name;
      std::string upper = written;
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      EXPECT_EQ(ctx.GetMachineId(), upper) << c.name;
      EDRContext again(core);
      ASSERT_TRUE(again.initMachineId(path).ok());
      EXPECT_EQ(again.GetMachineId(), upper) << c.name;
      EXPECT_EQ(ReadAll(path), written) << c.name;
    } else {
      EXPECT_EQ(ctx.GetMachineId(), c.id == "(empty)" ? "" : c.id) << c.name;
      EXPECT_EQ(ReadAll(path), *c.file) << c.name;  // never rewritten
    }
  }
}

TEST(MachineId, ChangeKeepsTheGivenCaseUntilTheNextStart) {
  TempDir dir;
  const fs::path path = dir / ".machine-id";
  Context core;
  EDRContext ctx(core);
  ASSERT_TRUE(ctx.initMachineId(path).ok());
  ASSERT_TRUE(ctx.ChangeMachineId(path, "new-id").ok());
  EXPECT_EQ(ctx.GetMachineId(), "new-id");
  EXPECT_EQ(ReadAll(path), "new-id\n");
  EDRContext next(core);
  ASSERT_TRUE(next.initMachineId(path).ok());
  EXPECT_EQ(next.GetMachineId(), "NEW-ID");
  // A file that cannot be written keeps the old id.
  EXPECT_FALSE(ctx.ChangeMachineId(dir / "nodir/id", "other").ok());
  EXPECT_EQ(ctx.GetMachineId(), "new-id");
}

TEST(StackTraceLines, SplitsAtLineEnds) {
  struct Case {
    std::string trace;
    std::vector<std::string> lines;
  };
  const std::string huge(65536, 'x'), almost(65535, 'y');
  for (const Case& c : std::vector<Case>{
           {"", {}},
           {"one", {"one"}},
           {"a\nb\n", {"a", "b"}},
           {"a\r\nb", {"a", "b"}},
           {"a\n\nb", {"a", "", "b"}},
           {"a\n" + huge + "\nb", {"a"}},
           {almost + "\nb", {almost, "b"}},
       }) {
    EXPECT_EQ(StackTraceLines(c.trace), c.lines) << c.trace.substr(0, 20);
  }
}

TEST(AgentErrorEvent, CarriesThePanicAndReachesTheController) {
  Context core;
  EDRContext ctx(core);
  TempDir dir;
  ASSERT_TRUE(ctx.initMachineId(dir / "id").ok());
  auto event = MakeAgentErrorEvent(ctx, PanicError{"worker exploded", "frame 1\nframe 2\n"});
  ASSERT_TRUE(event.ok()) << event.error().message();
  test_support::RecordingController controller;
  EventProvider provider;
  provider.ConnectToController(&controller);
  ASSERT_TRUE(provider.PostEvent(std::make_unique<EndpointEvent>(*event)).ok());
  const auto events = controller.Events();
  ASSERT_EQ(events.size(), 1u);
  const auto& got = events[0];
  EXPECT_EQ(got.event_type(), qor::xdr::endpoint::linux::EVENT_TYPE_EDR_ERROR);
  EXPECT_EQ(got.event_type(), 10005);
  ASSERT_TRUE(got.data().has_error());
  EXPECT_EQ(got.data().error().message(), "worker exploded");
  EXPECT_EQ(got.data().error().debug_info().stacktrace_size(), 2);
  EXPECT_EQ(got.data().error().debug_info().stacktrace(1), "frame 2");
  EXPECT_FALSE(got.data().error().debug_info().has_linux());
}

// In a child process, so the test process keeps every processor.
int CountAfterLimit(int limit) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::thread earlier([] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); });
    auto r = LimitProcessors(limit);
    cpu_set_t set;
    sched_getaffinity(0, sizeof set, &set);
    int expected = CPU_COUNT(&set);
    // A thread that existed before the call is limited too.
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task");
    for (const auto& e : fs::directory_iterator(path)) {
      cpu_set_t other;
      sched_getaffinity(static_cast<pid_t>(std::stol(e.path().filename().string())), sizeof other, &other);
      if (CPU_COUNT(&other) != expected) _exit(100);
    }
    earlier.join();
    _exit(r.ok() && *r == expected ? expected : 101);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(LimitProcessors, KeepsEveryThreadToTheFirstN) {
  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  const int allowed = CPU_COUNT(&set);
  EXPECT_EQ(CountAfterLimit(0), allowed);
  EXPECT_EQ(CountAfterLimit(allowed + 5), allowed);
  EXPECT_EQ(CountAfterLimit(1), 1);
  if (allowed > 2) {
    EXPECT_EQ(CountAfterLimit(2), 2);
  }
}

TEST(FlushReservation, FromFreeMemory) {
  struct Case {
    uint64_t memFree, batchSize, bytesPerBatch, batches, capacity;
  };
  for (const Case& c : std::initializer_list<Case>{
           {8589934592ull, 1024, 10485760, 81, 91},
           {0, 1024, 10485760, 0, 10},
           {8589934592ull, 0, 10240, 83886, 83896},  // batch size 0 counts as 1
       }) {
    const FlushReservation r = ReserveFlushQueue(c.memFree, c.batchSize);
    EXPECT_EQ(r.bytesPerBatch, c.bytesPerBatch) << c.memFree << "/" << c.batchSize;
    EXPECT_EQ(r.batches, c.batches) << c.memFree << "/" << c.batchSize;
    EXPECT_EQ(r.capacity, c.capacity) << c.memFree << "/" << c.batchSize;
  }
  TempDir dir;
  dir.Write("meminfo", "MemTotal:       16000000 kB\nMemFree:         8388608 kB\n");
  EXPECT_EQ(*MemFreeBytes(dir.path()), 8589934592ull);
  EXPECT_FALSE(MemFreeBytes(dir / "none").ok());
}

TEST(ConnectionStatus, IdleCountsAsConnected) {
  EXPECT_EQ(ConnectionStatusOf(GRPC_CHANNEL_IDLE), proto::CONNECTED);
  EXPECT_EQ(ConnectionStatusOf(GRPC_CHANNEL_READY), proto::CONNECTED);
  EXPECT_EQ(ConnectionStatusOf(GRPC_CHANNEL_CONNECTING), proto::CONNECTING);
  EXPECT_EQ(ConnectionStatusOf(GRPC_CHANNEL_TRANSIENT_FAILURE), proto::DISCONNECTED);
  EXPECT_EQ(ConnectionStatusOf(GRPC_CHANNEL_SHUTDOWN), proto::DISCONNECTED);
}

TEST(LocalAddressFor, FindsTheLocalEndOfOwnConnection) {
  const int server = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(server, 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
  const int port = ntohs(addr.sin_port);
  const std::string p = std::to_string(port);
  EXPECT_EQ(LocalAddressFor("127.0.0.1:" + p), "");  // nothing connected yet
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  sockaddr_in local{};
  len = sizeof local;
  ::getsockname(client, reinterpret_cast<sockaddr*>(&local), &len);
  const std::string expected = "127.0.0.1:" + std::to_string(ntohs(local.sin_port));
  for (const std::string& remote : {"127.0.0.1:" + p, "dns:///127.0.0.1:" + p, "ipv4:127.0.0.1:" + p,
                                    "mgmt.test:" + p}) {
    EXPECT_EQ(LocalAddressFor(remote), expected) << remote;
  }
  EXPECT_EQ(LocalAddressFor("127.0.0.2:" + p), "");
  EXPECT_EQ(LocalAddressFor("garbage"), "");
  ::close(client);
  ::close(server);
}

}  // namespace
}  // namespace travik
