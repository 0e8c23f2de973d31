// manager_test.cc — the plugin manager with test plugins that fail, throw or
// refuse, driven through real configuration files in a temporary directory.
#include "edr/plugin/manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "edr/core/log_capture_for_test.h"
#include "edr/plugin/builtin_plugins.h"
#include "tests/support/temp_dir.h"

namespace travik::plugin {
namespace {

using namespace std::chrono_literals;

// How a test plugin behaves.
struct Script {
  std::atomic<int> inits{0}, starts{0}, exits{0}, processed{0};
  bool init_fails = false;
  bool init_throws = false;
  bool start_throws = false;
  bool run_panics = false;       // the run throws inside the plugin work pool
  bool run_fails = false;        // the run ends with an ordinary error
  bool commands_refused = false;
  bool process_result_processed = true;
  std::atomic<bool> debug_seen{false};
};

class RunWorker final : public Worker {
 public:
  RunWorker(Script& s, std::stop_token stop) : s_(s), stop_(std::move(stop)) {}
  OptionalWorkResult DoWork(MessageBus& bus) override {
    if (s_.run_panics) throw std::runtime_error("boom");
    if (s_.run_fails) return WorkResult{{}, Error("run failed")};
    while (!stop_.stop_requested() && !bus.WaitTerminate(20ms)) {
    }
    return std::nullopt;
  }
  std::string Name() const override { return "test plugin run"; }
  void OnTerminate() override {}

 private:
  Script& s_;
  std::stop_token stop_;
};

class TestPlugin : public IEventProvider, public IEventProcessor, public ICommandPlugin {
 public:
  explicit TestPlugin(Script& s) : s_(s) {}
  bool DebugEnabled() const override { return debug_; }
  void SetDebugMode(bool on) override { debug_ = on; }
  Result<void> Initialize(Context& ctx) override {
    s_.inits++;
    s_.debug_seen = ctx.DebugEnabled();
    if (s_.init_throws) throw std::runtime_error("init exploded");
    if (s_.init_fails) return Error("no probes");
    return Ok();
  }
  std::shared_ptr<DeferredError> Start(Context& ctx) override {
    s_.starts++;
    if (s_.start_throws) throw std::logic_error("start exploded");
    auto task = ctx.WorkPool()->StartWorker(std::make_shared<RunWorker>(s_, ctx.Done()));
    if (!task) {
      auto d = std::make_shared<DeferredError>();
      d->ImmediateError(task.error());
      return d;
    }
    return (*task)->Done();
  }
  Result<void> Exit(Context&) override {
    s_.exits++;
    return Ok();
  }
  Result<void> ConnectToController(EventController*) override { return Ok(); }
  Result<EventProcessingResult> ProcessEvent(EndpointEvent&) override {
    s_.processed++;
    return EventProcessingResult{s_.process_result_processed ? EventProcessingResult::EventProcessed
                                                             : EventProcessingResult::EventNotProcessed};
  }
  ResultOrError DoCommand(const plugin::Command& cmd) override {
    if (s_.commands_refused) return ResultOrError{{}, Error("command refused: " + cmd.Name)};
    return ResultOrError{std::string("done " + cmd.Name), std::nullopt};
  }

 private:
  Script& s_;
  bool debug_ = false;
};

// Has no command face and no provider face.
class BarePlugin final : public ISimplePlugin {
 public:
  bool DebugEnabled() const override { return false; }
  void SetDebugMode(bool) override {}
  Result<void> Initialize(Context&) override { return Ok(); }
  std::shared_ptr<DeferredError> Start(Context&) override { return std::make_shared<DeferredError>(); }
  Result<void> Exit(Context&) override { return Ok(); }
};

class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_.Runtime.PluginsDir = dir_.path().string();
    builtins_["procmon"] = std::make_shared<TestPlugin>(procmon_);
    builtins_["fswatch"] = std::make_shared<TestPlugin>(fswatch_);
    builtins_["audit"] = std::make_shared<BarePlugin>();
    builtins_["firewall"] = NewUnavailablePlugin("firewall");
  }
  void WriteConfig(const std::string& file_type, const std::string& name, const std::string& kind,
                   const std::string& on_panic = "restart", const std::string& extra = "") {
    dir_.Write(file_type + "_config.yml", "plugin:\n  name: " + name + "\n  path: /opt/" + name +
                                              "\n  meta:\n    load: builtin\n    type: " + kind +
                                              "\n    on_panic: " + on_panic + "\n" + extra);
  }
  // The agent's six types; each one's plugin is what the test put in builtins_.
  std::unique_ptr<Manager> Make() {
    std::vector<SensorDescriptor> sensors;
    for (const char* name : {"procmon", "fswatch", "firewall", "uprobe", "audit", "zoral"}) {
      SensorDescriptor s;
      s.name = name;
      s.start_rank = s.name == "procmon" ? 0 : 1;
      // Sensors own event types; the engine link owns none.
      namespace lx = qor::xdr::endpoint::linux;
      static const std::map<std::string, lx::EventType> kOwned = {
          {"procmon", lx::EVENT_TYPE_PROCESS_CREATED}, {"fswatch", lx::EVENT_TYPE_FILE_OPEN},
          {"firewall", lx::EVENT_TYPE_NET_LISTEN},     {"uprobe", lx::EVENT_TYPE_SYMBOL_OVERRIDEN},
          {"audit", lx::EVENT_TYPE_AUDIT_USER_AUTH}};
      if (auto owned = kOwned.find(s.name); owned != kOwned.end()) s.events = {owned->second};
      s.factory = [p = builtins_[name]] { return p; };
      sensors.push_back(std::move(s));
    }
    sensors_ = std::make_unique<SensorCatalog>(std::move(sensors));
    return std::make_unique<Manager>(ctx_, nullptr, nullptr, *sensors_, Manager::Options{2000ms});
  }
  // Waits (bounded) until `pred` holds.
  template <typename P>
  bool Eventually(P pred) {
    for (int i = 0; i < 500; ++i) {
      if (pred()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return pred();
  }
  void Stop(Manager& m) {
    m.ExitPlugins();
    m.UnloadPlugins();
    m.Wait();
  }

  test_support::TempDir dir_;
  travik::Context ctx_;
  Script procmon_, fswatch_;
  std::map<std::string, std::shared_ptr<ISimplePlugin>> builtins_;
  std::unique_ptr<SensorCatalog> sensors_;
};

TEST_F(ManagerTest, LoadsInitialisesAndStartsFromFiles) {
  WriteConfig("procmon", "procmon", "provider");
  WriteConfig("fswatch", "fswatch", "processor_provider");
  log::ScopedLogCapture cap;
  auto& logs = cap.sink();
  auto m = Make();
  ASSERT_TRUE(m->LoadPlugins());
  EXPECT_EQ(m->States(), (std::map<PluginType, PluginState>{{"fswatch", PluginState::Loaded},
                                                            {"procmon", PluginState::Loaded}}));
  EXPECT_EQ(m->ProcessorCount(), 1u);
  m->InitializePlugins();
  m->StartPlugins();
  EXPECT_TRUE(m->IsActive("procmon"));
  EXPECT_TRUE(m->IsActive("fswatch"));
  EXPECT_TRUE(logs.Contains("Plugin fswatch started"));
  EXPECT_FALSE(logs.Contains("Plugin procmon started"));
  // Plugins without a file are not wanted here, which is said once and is no error.
  EXPECT_TRUE(logs.Contains("Plugins loaded from " + dir_.path().string() +
                            ": procmon, fswatch (not configured: firewall, uprobe, audit, zoral)"));
  for (const auto& r : logs.Records()) EXPECT_LT(r.level, log::Level::kError) << r.message;
  Stop(*m);
  EXPECT_EQ(procmon_.exits.load(), 1);
  EXPECT_TRUE(m->States().empty());
}

TEST_F(ManagerTest, RefusesFilesItCannotUse) {
  struct Case {
    std::string name, contents, log;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"no meta", "plugin:\n  name: procmon\n", "Loading plugin without metadata prohibited: {file}"},
           {"broken yaml", "plugin:\n  name: procmon\n  meta: [\n", "Unable to load plugin config: {file}: yaml: line 4"},
           {"link", "plugin:\n  name: procmon\n  meta:\n    load: link\n    type: provider\n",
            "Plugin type 'link' is deprecated, avoid loading"},
           {"processor kind for a provider",
            "plugin:\n  name: audit\n  meta:\n    load: builtin\n    type: provider\n",
            "Unable to load plugin audit: Unable to load plugin *travik::plugin::(anonymous namespace)::BarePlugin "
            "as event provider"},
           {"unknown kind", "plugin:\n  name: procmon\n  meta:\n    load: builtin\n    type: odd\n",
            "Unable to load plugin procmon: Unsupported plugin type"},
       }) {
    const std::string type = c.contents.find("audit") != std::string::npos ? "audit" : "procmon";
    dir_.Write(type + "_config.yml", c.contents);
    log::ScopedLogCapture cap;
  auto& logs = cap.sink();
    auto m = Make();
    EXPECT_TRUE(m->LoadPlugin(type)) << c.name;
    EXPECT_TRUE(m->States().empty()) << c.name;
    std::string expected = c.log;
    if (auto at = expected.find("{file}"); at != std::string::npos) {
      expected.replace(at, 6, (dir_ / (type + "_config.yml")).string());
    }
    EXPECT_TRUE(logs.Contains(expected)) << c.name;
    std::filesystem::remove(dir_ / (type + "_config.yml"));
  }
}

// A file that names the wrong plugin, or that no plugin reads, would leave a sensor off
// without a word: each is an error that names the file (and the line of the name).
TEST_F(ManagerTest, ConfigurationMistakesAreErrorsNamingTheFile) {
  struct Case {
    std::string file, contents, error;
  };
  const std::string known = "; known plugins: procmon, fswatch, firewall, uprobe, audit, zoral";
  for (const Case& c : std::initializer_list<Case>{
           {"procmon_config.yml", "plugin:\n  name: procmn\n  meta:\n    load: builtin\n",
            "Plugin config {dir}/procmon_config.yml:2 names an unknown plugin \"procmn\"" + known},
           {"fswatch_config.yml", "# copied\nplugin:\n  meta:\n    load: builtin\n  name: procmon\n",
            "Plugin config {dir}/fswatch_config.yml:5 names plugin \"procmon\", not \"fswatch\": nothing loaded from it"},
           {"procmn_config.yml", "plugin:\n  name: procmn\n",
            "Plugin config {dir}/procmn_config.yml is for an unknown plugin \"procmn\"" + known},
           {"procmon_config.yaml", "plugin:\n  name: procmon\n",
            "Plugin config {dir}/procmon_config.yaml is not read: the file of plugin procmon is "
            "{dir}/procmon_config.yml"},
       }) {
    dir_.Write(c.file, c.contents);
    log::ScopedLogCapture cap;
    auto m = Make();
    ASSERT_TRUE(m->LoadPlugins());
    EXPECT_TRUE(m->States().empty()) << c.file;
    std::string expected = c.error;
    for (size_t at; (at = expected.find("{dir}")) != std::string::npos;) expected.replace(at, 5, dir_.path().string());
    bool found = false;
    for (const auto& r : cap.sink().Records()) found |= r.level == log::Level::kError && r.message == expected;
    EXPECT_TRUE(found) << c.file << ": " << expected;
    std::filesystem::remove(dir_ / c.file);
  }
}

// Running without a sensor is running blind, which the start says at error level.
TEST_F(ManagerTest, NoSensorRunningIsAnError) {
  const std::string blind = "No sensor is running: the agent records no host activity";
  for (bool with_sensor : {false, true}) {
    if (with_sensor) WriteConfig("procmon", "procmon", "provider");
    log::ScopedLogCapture cap;
    auto m = Make();
    ASSERT_TRUE(m->LoadPlugins());
    m->InitializePlugins();
    m->StartPlugins();
    bool said = false;
    for (const auto& r : cap.sink().Records()) said |= r.level == log::Level::kError && r.message.starts_with(blind);
    EXPECT_EQ(said, !with_sensor);
    EXPECT_EQ(cap.sink().Contains("Sensors started: procmon"), with_sensor);
    Stop(*m);
  }
}

TEST_F(ManagerTest, ErrorsOfLoadingAreReturnedOrLogged) {
  auto m = Make();
  EXPECT_FALSE(m->LoadPlugin("procmon"));  // no file: the read error
  dir_.Write("procmon_config.yml", "plugin:\n  name: procmon\n  meta:\n    load: other\n    type: provider\n");
  EXPECT_TRUE(m->LoadPlugin("procmon").error().Is(ErrUnsupportedPluginLoadType()));
  WriteConfig("procmon", "procmon", "provider");
  ctx_.Runtime.ExcludePlugins = {"all"};
  auto excluded = m->LoadPlugin("procmon");
  ASSERT_FALSE(excluded);
  EXPECT_EQ(excluded.error().message(), "Plugin procmon is excluded, passing");
  ctx_.Runtime.ExcludePlugins.clear();
  ASSERT_TRUE(m->LoadPlugin("procmon"));
  log::ScopedLogCapture cap;
  auto& logs = cap.sink();
  ASSERT_TRUE(m->LoadPlugin("procmon"));
  EXPECT_TRUE(logs.Contains(
      "Unable to load plugin procmon: Conflicting plugins procmon (/opt/procmon) and procmon (/opt/procmon)"));
}

TEST_F(ManagerTest, InitialisationFailuresRemoveThePlugin) {
  WriteConfig("procmon", "procmon", "provider");
  WriteConfig("fswatch", "fswatch", "provider");
  WriteConfig("firewall", "firewall", "provider");
  procmon_.init_fails = true;
  fswatch_.init_throws = true;
  log::ScopedLogCapture cap;
  auto& logs = cap.sink();
  auto m = Make();
  ASSERT_TRUE(m->LoadPlugins());
  m->InitializePlugins();
  EXPECT_TRUE(m->States().empty());
  EXPECT_TRUE(logs.Contains("Unable to init plug procmon: no probes, removing one"));
  EXPECT_TRUE(logs.Contains("BUG: plugin fswatch panicked with message: init exploded"));
  EXPECT_TRUE(logs.Contains("Unable to init plug fswatch: plugin panicked, removing one"));
  EXPECT_TRUE(
      logs.Contains("Unable to init plug firewall: plugin firewall is not available in this build, removing one"));
  Stop(*m);
}

TEST_F(ManagerTest, FallbackErrorKeepsThePlugin) {
  class Fallback final : public IEventProvider {
   public:
    bool DebugEnabled() const override { return false; }
    void SetDebugMode(bool) override {}
    Result<void> Initialize(Context&) override { return ErrPluginBpfFallbackLoaded(); }
    std::shared_ptr<DeferredError> Start(Context&) override { return std::make_shared<DeferredError>(); }
    Result<void> Exit(Context&) override { return Ok(); }
    Result<void> ConnectToController(EventController*) override { return Ok(); }
  };
  builtins_["uprobe"] = std::make_shared<Fallback>();
  WriteConfig("uprobe", "uprobe", "provider", "restart", "    is_bpf: true\n");
  auto m = Make();
  ASSERT_TRUE(m->LoadPlugins());
  m->InitializePlugins();
  EXPECT_EQ(m->States().at("uprobe"), PluginState::Initialized);
  auto list = m->ListPlugins(1);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_FALSE(list[0].has_bpf_status());
  Stop(*m);
}

TEST_F(ManagerTest, StartThatThrowsIsRemoved) {
  WriteConfig("procmon", "procmon", "provider");
  procmon_.start_throws = true;
  log::ScopedLogCapture cap;
  auto& logs = cap.sink();
  auto m = Make();
  ASSERT_TRUE(m->LoadPlugins());
  m->InitializePlugins();
  m->StartPlugins();
  EXPECT_TRUE(logs.Contains("Plugin procmon exited immediately with error: plugin panicked"));
  EXPECT_TRUE(logs.Contains("Unable to start plug procmon: plugin panicked, removing one"));
  EXPECT_TRUE(m->States().empty());
  Stop(*m);
}

TEST_F(ManagerTest, PanickingRunIsRestartedUntilTheCooldownThenRemoved) {
  WriteConfig("procmon", "procmon", "provider", "restart");
  procmon_.run_panics = true;
  std::atomic<int> panics{0};
  log::ScopedLogCapture cap;
  auto& logs = cap.sink();
  auto m = Make();
  m->PanicHandler.OnPanic = [&](const PanicError& p) {
    EXPECT_EQ(p.Message, "Detected procmon panic due initialized run");
    panics++;
  };
  ASSERT_TRUE(m->LoadPlugins());
  m->InitializePlugins();
  m->StartPlugins();
  // Six starts in all: the first five panics restart at once, the sixth,
  // within 5 s of the last start, removes it.
  ASSERT_TRUE(Eventually([&] { return m->States().empty(); })) ;
  EXPECT_EQ(procmon_.starts.load(), 6);
  EXPECT_EQ(panics.load(), 6);
  EXPECT_TRUE(logs.Contains("Unable to restart plugin: Restart cooldown is not reached, removing one"));
  Stop(*m);
}

TEST_F(ManagerTest, PanickingRunWithoutRestartIsRemovedAtOnce) {
  WriteConfig("procmon", "procmon", "provider", "remove");
  procmon_.run_panics = true;
  log::ScopedLogCapture cap;
  auto& logs = cap.sink();
  auto m = Make();
  ASSERT_TRUE(m->LoadPlugins());
  m->InitializePlugins();
  m->StartPlugins();
  ASSERT_TRUE(Eventually([&] { return m->States().empty(); }));
  EXPECT_EQ(procmon_.starts.load(), 1);
  EXPECT_EQ(procmon_.exits.load(), 0);
  EXPECT_TRUE(Eventually(
      [&] { return logs.Contains("procmon plugin panicked, but restart on panic is disabled, removing one"); }));
  Stop(*m);
}

TEST_F(ManagerTest, RunEndingWithAnErrorIsExitedAndRemoved) {
  WriteConfig("procmon", "procmon", "provider");
  procmon_.run_fails = true;
  auto m = Make();
  ASSERT_TRUE(m->LoadPlugins());
  m->InitializePlugins();
  m->StartPlugins();
  ASSERT_TRUE(Eventually([&] { return m->States().empty(); }));
  EXPECT_EQ(procmon_.exits.load(), 1);
  // Enabling it again reads its file anew.
  procmon_.run_fails = false;
  ASSERT_TRUE(m->UpdateLoadedPlugins("procmon", true));
  EXPECT_TRUE(m->IsActive("procmon"));
  Stop(*m);
}

TEST_F(ManagerTest, CommandsAndTheirRefusals) {
  WriteConfig("procmon", "procmon", "provider");
  WriteConfig("audit", "audit", "simple");
  fswatch_.commands_refused = true;
  WriteConfig("fswatch", "fswatch", "provider");
  auto m = Make();
  ASSERT_TRUE(m->LoadPlugins());
  plugin::Command status;
  status.Name = "status";
  EXPECT_EQ(std::any_cast<std::string>(m->Command("procmon", status).Value), "done status");
  EXPECT_EQ(m->Command("audit", status).Text(), "plugin not supports commands");
  EXPECT_EQ(m->Command("fswatch", status).Text(), "command refused: status");
  EXPECT_EQ(m->Command("uprobe", status).Text(), "Plugin not found");
  m->UnloadPlugins();
  EXPECT_EQ(m->Command("procmon", status).Text(), "Plugin not found");
  m->ExitPlugins();
  m->Wait();
}

TEST_F(ManagerTest, SwitchesPluginsOnAndOff) {
  WriteConfig("procmon", "procmon", "provider");
  WriteConfig("fswatch", "fswatch", "provider");
  auto m = Make();
  ASSERT_TRUE(m->UpdateLoadedPlugins("all", true));
  EXPECT_EQ(m->EnumerateActive().size(), 2u);
  ASSERT_TRUE(m->UpdateLoadedPlugins("fswatch", false));
  EXPECT_EQ(m->EnumerateActive(), std::vector<PluginType>{"procmon"});
  EXPECT_EQ(fswatch_.exits.load(), 1);
  ASSERT_TRUE(m->UpdateLoadedPlugins("fswatch", false));  // not active: nothing
  EXPECT_FALSE(m->UpdateLoadedPlugins("uprobe", true));   // no file
  Stop(*m);
}

TEST_F(ManagerTest, DebugModeFollowsTheDebugPluginsOption) {
  WriteConfig("procmon", "procmon", "provider");
  WriteConfig("fswatch", "fswatch", "provider");
  ctx_.Runtime.DebugPlugins = {"procmon"};
  auto m = Make();
  ASSERT_TRUE(m->LoadPlugins());
  m->InitializePlugins();
  EXPECT_TRUE(procmon_.debug_seen.load());
  EXPECT_FALSE(fswatch_.debug_seen.load());
  Stop(*m);
}

TEST_F(ManagerTest, EventsGoToActiveProcessorsAndQueueWithoutThem) {
  auto m = Make();
  EndpointEvent event;
  EXPECT_EQ(m->ProcessEvent(event).bits, EventProcessingResult::EventNotProcessed);
  EXPECT_EQ(m->QueuedEvents(), 1u);
  WriteConfig("fswatch", "fswatch", "processor_provider");
  ASSERT_TRUE(m->UpdateLoadedPlugins("fswatch", true));
  // The backlog drains in one call.
  EXPECT_EQ(m->ProcessEvent(event).bits, EventProcessingResult::EventProcessed);
  EXPECT_EQ(fswatch_.processed.load(), 2);
  EXPECT_EQ(m->QueuedEvents(), 0u);
  fswatch_.process_result_processed = false;
  EXPECT_EQ(m->ProcessEvent(event).bits, EventProcessingResult::EventNotProcessed);
  Stop(*m);
}

TEST_F(ManagerTest, StatusListingCoversFilesAndRecords) {
  WriteConfig("procmon", "procmon", "provider");
  std::filesystem::create_directories(dir_ / "more");
  dir_.Write("more/uprobe_config.yml", "plugin:\n  name: uprobe\n  meta:\n    load: builtin\n    type: provider\n");
  auto m = Make();
  ASSERT_TRUE(m->LoadPlugins());
  std::map<std::string, proto::PluginStatus> by_name;
  for (auto& st : m->ListPlugins(0)) by_name[st.name()] = st;
  ASSERT_EQ(by_name.size(), 2u);
  EXPECT_EQ(by_name["procmon"].state(), proto::PLUGIN_STATE_LOADED);
  EXPECT_EQ(by_name["procmon"].last_start().seconds(), -62135596800);
  EXPECT_EQ(by_name["procmon"].n_starts(), 0);
  EXPECT_EQ(by_name["uprobe"].state(), proto::PLUGIN_STATE_INACTIVE);
  EXPECT_FALSE(by_name["uprobe"].has_last_start());
  EXPECT_FALSE(by_name["uprobe"].has_n_starts());
  ctx_.Runtime.ExcludePlugins = {"uprobe"};
  EXPECT_EQ(m->ListPlugins(1).size(), 1u);
  Stop(*m);
}

}  // namespace
}  // namespace travik::plugin
