// plugin_test.cc — the engine link against the real zoral-server in a
// temporary directory: start, event forwarding, reports, restart and stop.
#include "edr/plugins/zoral/plugin.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "edr/core/log_capture_for_test.h"
#include "edr/pipeline/endpoint_info.h"
#include "tests/support/plugin_context.h"
#include "tests/support/recording_controller.h"
#include "tests/support/temp_dir.h"

namespace travik::zoral {
namespace {

using namespace std::chrono_literals;
using test_support::ReadAll;
using json = nlohmann::json;

class FakeInfo final : public EndpointInfo {
 public:
  std::string GetCodeSignCert() const override { return ""; }
  std::string GetMachineId() const override { return "LINK-TEST-MACHINE"; }
  RunModeFlags GetRunFlags() const override { return {}; }
  int64_t GetSignatureLength() const override { return 0; }
  std::string GetVersion() const override { return "1.0.0"; }
  void SetNetworkIsolation(bool) override {}
};

template <typename F>
bool WaitFor(F&& done, std::chrono::milliseconds limit = 30s) {
  for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

class ZoralLinkTest : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(cfg());
    std::ofstream(cfg() / "default.toml")
        << "# the agent rewrites this file\ntest = false\n[logging]\nlog_path = \"" << (dir_ / "logs").string()
        << "\"\nlog_verbose = 4\njson_verbose = 3\n"
        << "[core.engine]\ncontext_path = \"" << (dir_ / "ctx").string() << "\"\n"
        << "shared_state_path = \"" << (dir_ / "shared.state").string() << "\"\n"
        << "whitelist_reload_interval = 60\nmigrations_tools_path = \"\"\nlong_batch_timeout = 1000\n"
        << "[core.engine.queue]\nglobal_in_memory_capacity = 100000\namortization = 2\n"
        << "[core.engine.suricata]\n[core.engine.user_rules]\n"
        << "[core.server]\nsocket = \"" << text_socket() << "\"\npb_socket = \"" << pb_socket() << "\"\n"
        << "run_flag_file = \"" << (dir_ / "run.flag").string() << "\"\n"
        << "[plugins]\ndynsigma_skip_reload = true\nmark_filters_skip_reload = true\n"
        << "[plugins.reporting.file]\nreports_dir = \"" << reports() << "\"\n";
    options_.CyclePeriod = 500ms;
    options_.StopGrace = 20s;
    options_.ConnectAttempts = 30;  // a loaded machine starts the engine slowly
  }
  void TearDown() override {
    if (plugin_) (void)plugin_->Exit(*context_);
    if (pool_) pool_->Stop();
  }

  std::filesystem::path cfg() const { return dir_ / "cfg"; }
  std::string text_socket() const { return (dir_ / "zoral.sock").string(); }
  std::string pb_socket() const { return (dir_ / "pb" / "zoral-pb.sock").string(); }
  std::string reports() const { return (dir_ / "reports").string(); }

  json Config(bool run = true) const {
    return json{{"zoral_path", ZORAL_BIN},
                {"unix_path", pb_socket()},
                {"configuration", cfg().string()},
                {"run_zoral_on_start", run},
                {"resources", {{"memory", {{"min", 123456789}}}}}};
  }
  std::unique_ptr<test_support::PluginContext> MakeContext(json config) const {
    auto ctx = std::make_unique<test_support::PluginContext>(std::move(config));
    ctx->debug = true;
    ctx->info = std::make_shared<FakeInfo>();
    ctx->pool = pool_;
    return ctx;
  }
  // Initialises and starts the plugin; the engine answers afterwards.
  void StartPlugin(json config) {
    pool_ = std::make_shared<WorkPool>("plugins");
    context_ = MakeContext(std::move(config));
    plugin_ = std::make_shared<zoralPlugin>(options_);
    ASSERT_TRUE(plugin_->Initialize(*context_));
    ASSERT_TRUE(plugin_->ConnectToController(events_));
    auto started = plugin_->Start(*context_);
    ASSERT_FALSE(started->GetError()) << started->GetError()->message();
  }

  // One line to the engine's text socket and its reply.
  std::string TextCommand(const std::string& line) const {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, text_socket().c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      return "";
    }
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string out = line + "\n";
    (void)::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
    std::string reply;
    char c;
    while (::recv(fd, &c, 1, 0) == 1 && c != '\n') reply += c;
    ::close(fd);
    return reply;
  }
  uint64_t EngineBatches() const {
    auto reply = json::parse(TextCommand("heartbeat"), nullptr, false);
    if (reply.is_discarded() || !reply.contains("result")) return 0;
    return reply["result"].value("total_batches", uint64_t{0});
  }
  void DropReport(const std::string& name, const std::string& text) const {
    std::ofstream(reports() + "/." + name + ".tmp") << text;
    std::filesystem::rename(reports() + "/." + name + ".tmp", reports() + "/" + name + ".json");
  }
  size_t ReportFiles() const {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(reports())) n += e.path().extension() == ".json";
    return n;
  }
  static EndpointEvent Event(int i) {
    EndpointEvent e;
    e.set_event_id("ev-" + std::to_string(i));
    e.set_event_type(1);
    e.mutable_host()->set_machine_id("LINK-TEST-MACHINE");
    e.set_cert_name("cert");
    return e;
  }
  std::vector<EndpointEvent> Reports() {
    std::vector<EndpointEvent> out;
    for (auto& e : controller_.Events()) {
      if (e.event_type() == kZoralReportEvent) out.push_back(e);
    }
    return out;
  }

  test_support::TempDir dir_{"zoral-link-test"};
  WorkerOptions options_;
  std::shared_ptr<WorkPool> pool_;
  std::unique_ptr<test_support::PluginContext> context_;
  std::shared_ptr<zoralPlugin> plugin_;
  test_support::RecordingController controller_;
  EventController* events_ = &controller_;
};

// Stores reports only while it can (as a full disk would refuse them).
class StoringController final : public EventController {
 public:
  void AcceptEvent(std::unique_ptr<EndpointEvent> event) override { (void)QueueEvent(std::move(event)); }
  Result<void> QueueEvent(std::unique_ptr<EndpointEvent> event) override {
    std::lock_guard lk(mu_);
    if (!storing_) {
      ++refused_;
      return Error("unable to store engine report: No space left on device");
    }
    reports_.push_back(event->parent_event_id());
    return Ok();
  }
  ControllerState State() const override {
    std::lock_guard lk(mu_);
    ++state_asked_;
    return open_ ? 1 : 0;
  }
  void Open(bool on) {
    std::lock_guard lk(mu_);
    open_ = on;
  }
  int StateAsked() {
    std::lock_guard lk(mu_);
    return state_asked_;
  }
  void Store(bool on) {
    std::lock_guard lk(mu_);
    storing_ = on;
  }
  int Refused() {
    std::lock_guard lk(mu_);
    return refused_;
  }
  std::vector<std::string> Reports() {
    std::lock_guard lk(mu_);
    return reports_;
  }

 private:
  mutable std::mutex mu_;
  bool open_ = true;
  mutable int state_asked_ = 0;
  bool storing_ = false;
  int refused_ = 0;
  std::vector<std::string> reports_;
};

std::string Cmdline(pid_t pid) {
  std::string raw = ReadAll("/proc/" + std::to_string(pid) + "/cmdline");
  for (char& c : raw) c = c == '\0' ? ' ' : c;
  return raw;
}

TEST_F(ZoralLinkTest, StartsTheEngineForwardsEventsAndPostsItsReports) {
  log::ScopedLogCapture logs;
  ASSERT_NO_FATAL_FAILURE(StartPlugin(Config()));
  auto worker = plugin_->worker();
  auto pid = worker->EnginePid();
  ASSERT_TRUE(pid);
  EXPECT_EQ(Cmdline(*pid), std::string(ZORAL_BIN) + " -vvv -c " + cfg().string() + " ");
  const std::string settings = ReadAll(cfg() / "default.toml");
  EXPECT_NE(settings.find("\n  [core.engine.queue]\n  amortization = 2\n  global_in_memory_capacity = 123456789\n"
                          "  global_in_memory_capacity_kind = 'bytes'\n"),
            std::string::npos)
      << settings;
  // The engine read the rewritten file.
  EXPECT_NE(TextCommand("heartbeat").find(R"("queue_settings":{"global_in_memory_capacity_kind":"bytes","global_in_memory_capacity":123456789,"amortization":2})"),
            std::string::npos);
  EXPECT_TRUE(logs.sink().Contains("ZORAL connection established"));

  const uint64_t before = EngineBatches();
  for (int i = 0; i < 25; ++i) {
    EndpointEvent e = Event(i);
    auto r = plugin_->ProcessEvent(e);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->bits, EventProcessingResult::EventProcessed);
  }
  EXPECT_TRUE(WaitFor([&] { return worker->SentEvents() == 25; }));
  EXPECT_TRUE(WaitFor([&] { return EngineBatches() >= before + 25; })) << EngineBatches();

  // An empty list and null are not reports; an object and a list are, one per cycle.
  DropReport("a-empty", "[]");
  DropReport("b-null", "null");
  DropReport("c-detect", R"({"rule":"test","score":7})");
  DropReport("d-list", R"([{"rule":"second"}])");
  ASSERT_TRUE(WaitFor([&] { return Reports().size() == 2 && ReportFiles() == 0; }))
      << Reports().size() << " " << ReportFiles();
  auto got = Reports();
  std::set<json> texts = {json::parse(got[0].parent_event_id()), json::parse(got[1].parent_event_id())};
  EXPECT_EQ(texts, (std::set<json>{json::parse(R"({"rule":"test","score":7})"), json::parse(R"([{"rule":"second"}])")}));
  EXPECT_EQ(got[0].host().machine_id(), "LINK-TEST-MACHINE");
  EXPECT_FALSE(got[0].event_id().empty());
  EXPECT_TRUE(logs.sink().Contains("New ZORAL report"));
  EXPECT_TRUE(logs.sink().Contains("Empty report"));

  plugin::Command status;
  status.Name = "status";
  auto st = plugin_->DoCommand(status);
  ASSERT_FALSE(st.HasError()) << st.Text();
  auto info = std::any_cast<proto::ZoralPluginStatus>(st.Value).info();
  EXPECT_EQ(info.version(), "1.0.231");
  EXPECT_EQ(info.binary_file_hash().size(), 40u);
  plugin::Command other;
  other.Name = "reload";
  EXPECT_EQ(plugin_->DoCommand(other).Text(), "Unsupported command");

  // Stop: SIGTERM, and the engine dumps its state before it exits.
  EXPECT_TRUE(std::filesystem::exists(dir_ / "run.flag"));
  context_->stop.request_stop();
  ASSERT_TRUE(plugin_->Exit(*context_));
  plugin_.reset();
  EXPECT_FALSE(worker->EnginePid());
  EXPECT_EQ(::kill(*pid, 0), -1);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "run.flag")) << "a graceful stop removes the run flag";
  EXPECT_TRUE(std::filesystem::exists(dir_ / "ctx" / "LINK-TEST-MACHINE.ctx"));
  EXPECT_NE(ReadAll(dir_ / "logs" / "zoral.log").find("Dumped shared state to: " + (dir_ / "shared.state").string()),
            std::string::npos);
  EXPECT_TRUE(logs.sink().Contains("Terminating ZORAL process"));
  EXPECT_TRUE(logs.sink().Contains("ZORAL worker terminated"));
  EXPECT_FALSE(logs.sink().Contains("killed it"));
}

TEST_F(ZoralLinkTest, RestartsAKilledEngineAndKeepsTheEventsMeanwhile) {
  log::ScopedLogCapture logs;
  ASSERT_NO_FATAL_FAILURE(StartPlugin(Config()));
  auto worker = plugin_->worker();
  const pid_t first = *worker->EnginePid();
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  // Posted while the engine is gone: queued on the agent's side, not lost.
  for (int i = 0; i < 10; ++i) {
    EndpointEvent e = Event(i);
    EXPECT_EQ(plugin_->ProcessEvent(e)->bits, EventProcessingResult::EventProcessed);
  }
  ASSERT_TRUE(WaitFor([&] {
    auto pid = worker->EnginePid();
    return pid && *pid != first;
  }));
  EXPECT_TRUE(WaitFor([&] { return worker->SentEvents() == 10 && worker->QueuedEvents() == 0; }))
      << worker->SentEvents();
  EXPECT_TRUE(WaitFor([&] { return EngineBatches() >= 10; })) << EngineBatches();
  EXPECT_TRUE(logs.sink().Contains("Reaped zombie ZORAL process (PID: " + std::to_string(first) + ")"));
  EXPECT_TRUE(logs.sink().Contains("ZORAL exited, restarting..."));
}

// The engine lets go of a report once it sent it: none is fetched while the
// pipeline is closed, and one that cannot be stored is kept and tried again,
// with no other fetched meanwhile.
TEST_F(ZoralLinkTest, AReportThatCannotBeStoredIsKeptAndNoOtherIsFetched) {
  StoringController storing;
  events_ = &storing;
  log::ScopedLogCapture logs;
  storing.Open(false);  // closed, as while the agent stops: nothing is fetched
  ASSERT_NO_FATAL_FAILURE(StartPlugin(Config()));
  DropReport("a", R"({"rule":"a"})");
  DropReport("b", R"({"rule":"b"})");
  ASSERT_TRUE(WaitFor([&] { return storing.StateAsked() >= 3; }));
  EXPECT_EQ(ReportFiles(), 2u);
  storing.Open(true);
  ASSERT_TRUE(WaitFor([&] { return storing.Refused() >= 3; })) << storing.Refused();
  EXPECT_EQ(ReportFiles(), 1u) << "the second report must wait in the engine";
  EXPECT_TRUE(logs.sink().Contains("ZORAL event processing error: unable to store engine report"));
  storing.Store(true);
  ASSERT_TRUE(WaitFor([&] { return storing.Reports().size() == 2; })) << storing.Reports().size();
  std::set<json> texts;
  for (const auto& r : storing.Reports()) texts.insert(json::parse(r));
  EXPECT_EQ(texts, (std::set<json>{json::parse(R"({"rule":"a"})"), json::parse(R"({"rule":"b"})")}));
  EXPECT_EQ(ReportFiles(), 0u);
  ASSERT_TRUE(plugin_->Exit(*context_));  // before the controller goes
  plugin_.reset();
}

TEST_F(ZoralLinkTest, AHungEngineIsKilledAfterTheGracePeriod) {
  options_.StopGrace = 1s;
  log::ScopedLogCapture logs;
  ASSERT_NO_FATAL_FAILURE(StartPlugin(Config()));
  auto worker = plugin_->worker();
  const pid_t pid = *worker->EnginePid();
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  context_->stop.request_stop();
  ASSERT_TRUE(plugin_->Exit(*context_));
  plugin_.reset();
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_TRUE(logs.sink().Contains("ZORAL did not stop within 1000 ms, killed it"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "run.flag")) << "a killed engine leaves its run flag";
}

TEST_F(ZoralLinkTest, WithoutAnEngineStartFailsAndEventsAreRefused) {
  log::ScopedLogCapture logs;
  pool_ = std::make_shared<WorkPool>("plugins");
  context_ = MakeContext(Config(false));
  options_.ConnectAttempts = 5;
  plugin_ = std::make_shared<zoralPlugin>(options_);
  ASSERT_TRUE(plugin_->Initialize(*context_));
  EndpointEvent e = Event(0);
  EXPECT_EQ(plugin_->ProcessEvent(e)->bits, EventProcessingResult::EventNotProcessed);
  EXPECT_TRUE(logs.sink().Contains("Failed to send event to zoral: ZORAL is not connected"));
  auto started = plugin_->Start(*context_);
  ASSERT_TRUE(started->GetError());
  EXPECT_TRUE(logs.sink().Contains("Failed to connect to zoral: "));
  EXPECT_FALSE(plugin_->worker()->EnginePid());
  EXPECT_EQ(pool_->TaskCount(), 0u) << "no task, so no cycle will reconnect";
  // A wrong value type fails the initialisation.
  auto bad = MakeContext(json{{"run_zoral_on_start", "yes"}});
  EXPECT_FALSE(plugin_->Initialize(*bad));
}

}  // namespace
}  // namespace travik::zoral
