#include "server/engine/engine.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/engine/log_capture.h"
#include "tests/support/temp_dir.h"

namespace zoral::server {
namespace {

// A context that throws on a batch of the monitor "lin_panic" and counts the rest.
class PanickyContext : public HostContext {
 public:
  explicit PanickyContext(std::atomic<int>* processed) : processed_(processed) {}
  HostPlatformType platform() const override { return HostPlatformType::Linux; }
  std::string schema_version() const override { return std::string(kSchemaVersion); }
  void set_processed_at(std::chrono::system_clock::time_point) override {}
  Result<std::optional<ProcessOutput>> process(const Batch& batch, const ProcessOptions&) override {
    if (batch.monitor() == "lin_panic") throw std::runtime_error("boom");
    processed_->fetch_add(1);
    ProcessOutput out;
    out.external_events = batch.count_events();
    out.marks.push_back(StoredResult{serde::Value::string("mark")});
    return std::optional<ProcessOutput>(std::move(out));
  }
  std::string to_json() const override { return "{}"; }

 private:
  std::atomic<int>* processed_;
};

class PanickyFactory : public HostContextFactory {
 public:
  std::unique_ptr<HostContext> make_default(HostPlatformType) const override {
    return std::make_unique<PanickyContext>(&processed);
  }
  Result<std::unique_ptr<HostContext>> load(std::string_view) const override { return Error::msg("not stored"); }
  mutable std::atomic<int> processed{0};
};

std::shared_ptr<const Settings> test_settings(const std::string& dir) {
  auto s = std::make_shared<Settings>();
  s->core.engine.context_path = dir;
  s->core.engine.queue.global_in_memory_capacity = 100;
  s->core.engine.long_batch_timeout = 1000;
  return s;
}

template <class F>
void wait_until(F done) {
  while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path().string();
  }
  test_support::TempDir tmp_{"zoral-engine-test"};
  std::string dir_;
};

TEST_F(EngineTest, APanickedWorkerIsRestartedAndTheNextBatchIsProcessed) {
  auto factory = std::make_shared<PanickyFactory>();
  Engine engine = Engine::from_settings(test_settings(dir_), factory, "hash");
  SharedState shared = engine.shared();
  auto handle = EngineHandle::start(std::move(engine), "Engine");
  ASSERT_TRUE(handle);
  auto send = [&](std::string monitor) {
    return shared.input_queue().try_send(HostKey{"M1", HostPlatformType::Linux},
                                         Batch::from_string("events " + monitor + " cert M1 [{\"Header\":{}}]"));
  };
  ASSERT_TRUE(send("lin_ok"));
  wait_until([&] { return factory->processed.load() == 1; });
  ASSERT_TRUE(send("lin_panic"));
  ASSERT_TRUE(send("lin_ok"));
  wait_until([&] { return factory->processed.load() == 2; });
  EXPECT_EQ(shared.worker_batches(0), 2u) << "the restarted worker keeps number 0";
  EXPECT_EQ(shared.raw_events().load(), 2u);
  EXPECT_EQ(shared.marks().len(), 2u);

  // A change that pauses the worker completes and leaves it running.
  EXPECT_TRUE(handle->enable_user_rules());
  ASSERT_TRUE(send("lin_ok"));
  wait_until([&] { return factory->processed.load() == 3; });

  auto state = handle->current_state();
  ASSERT_TRUE(state);
  EXPECT_EQ(*state, WorkerState::Running);
  ASSERT_TRUE(handle->stop());
  handle->join();
  EXPECT_FALSE(handle->current_state()) << "a stopped supervisor cannot answer";
}

TEST_F(EngineTest, PauseAndResumeGoThroughTheSupervisorsTurns) {
  auto factory = std::make_shared<PanickyFactory>();
  Engine engine = Engine::from_settings(test_settings(dir_), factory, "hash");
  SharedState shared = engine.shared();
  auto handle = EngineHandle::start(std::move(engine), "Engine");
  ASSERT_TRUE(handle);
  EngineWeakHandle weak = handle->get_weak_handle();
  wait_until([&] { return *weak.current_state() == WorkerState::Running; });
  ASSERT_TRUE(weak.pause());
  wait_until([&] { return *weak.current_state() == WorkerState::Paused; });
  auto reloaded = weak.reload_suricata();
  ASSERT_TRUE(reloaded && std::holds_alternative<EngineResponse>(*reloaded));
  EXPECT_EQ(std::get<EngineResponse>(*reloaded).debug(), "Empty");
  ASSERT_TRUE(weak.resume());
  wait_until([&] { return *weak.current_state() == WorkerState::Running; });
  ASSERT_TRUE(shared.input_queue().try_send(HostKey{"M1", HostPlatformType::Linux},
                                            Batch::from_string("events lin_ok cert M1 []")));
  wait_until([&] { return factory->processed.load() == 1; });
  ASSERT_TRUE(handle->stop());
  handle->join();
}

// A context that reports what the worker hands over: plugin timings for a processed batch,
// and one awaited request after every batch, whatever its outcome ("lin_fail" fails,
// "lin_empty" has nothing to report). It also notes whether the shared whitelist it was
// given holds "new.example" when it runs a batch.
class ReportingContext : public HostContext {
 public:
  struct Seen {
    std::atomic<int> batches{0};
    std::atomic<int> saw_new_domain{-1};
    whitelist::WhitelistHandle whitelist;
  };
  explicit ReportingContext(Seen* seen) : seen_(seen) {}
  HostPlatformType platform() const override { return HostPlatformType::Linux; }
  std::string schema_version() const override { return std::string(kSchemaVersion); }
  void set_processed_at(std::chrono::system_clock::time_point) override {}
  Result<std::optional<ProcessOutput>> process(const Batch& batch, const ProcessOptions&) override {
    ++awaited_;
    if (seen_->whitelist) seen_->saw_new_domain = seen_->whitelist->load()->domains.count("new.example") ? 1 : 0;
    seen_->batches.fetch_add(1);
    if (batch.monitor() == "lin_fail") return Error::msg("cannot run this batch");
    if (batch.monitor() == "lin_empty") return std::optional<ProcessOutput>();
    ProcessOutput out;
    plugins::PluginExecResult runs;
    runs.append("S1", "ProcessCreated", 40);
    out.exec_stats.extend_signatures("event-1", std::move(runs));
    plugins::PluginExecResult helpers;
    helpers.append("H1", "ProcessCreated", 8);
    out.exec_stats.extend_helpers(std::move(helpers));
    return std::optional<ProcessOutput>(std::move(out));
  }
  types::AwaitRequestsCounter take_await_requests() override {
    types::AwaitRequestsCounter out;
    if (awaited_ > 0) out.add_requests_counter("ProcessKill", "M1", awaited_);
    awaited_ = 0;
    return out;
  }
  std::string to_json() const override { return "{}"; }

 private:
  Seen* seen_;
  uint64_t awaited_ = 0;
};

class ReportingFactory : public HostContextFactory {
 public:
  std::unique_ptr<HostContext> make_default(HostPlatformType) const override {
    return std::make_unique<ReportingContext>(&seen);
  }
  Result<std::unique_ptr<HostContext>> load(std::string_view) const override { return Error::msg("not stored"); }
  mutable ReportingContext::Seen seen;
};

uint64_t awaited(const SharedState& shared) {
  auto table = shared.await_requests().table();
  auto it = table.find("ProcessKill");
  return it == table.end() ? 0 : it->second["M1"];
}

TEST_F(EngineTest, WorkerHandsOverTimingsOfProcessedBatchesAndAwaitedRequestsAfterEveryOutcome) {
  auto factory = std::make_shared<ReportingFactory>();
  Engine engine = Engine::from_settings(test_settings(dir_), factory, "hash");
  SharedState shared = engine.shared();
  auto handle = EngineHandle::start(std::move(engine), "Engine");
  ASSERT_TRUE(handle);
  for (std::string monitor : {"lin_ok", "lin_fail", "lin_empty", "lin_ok"}) {
    ASSERT_TRUE(shared.input_queue().try_send(HostKey{"M1", HostPlatformType::Linux},
                                              Batch::from_string("events " + monitor + " cert M1 [{\"Header\":{}}]")));
  }
  wait_until([&] { return awaited(shared) == 4; });
  plugins::ExecutionTimeStats stats = shared.take_exec_time_stats();
  EXPECT_EQ(stats.batch.count, 2u) << "only batches with a result are timed";
  ASSERT_EQ(stats.signatures.count("S1"), 1u);
  EXPECT_EQ(stats.signatures.at("S1").count, 2u);
  EXPECT_TRUE(stats.signatures.at("S1").total == 80);
  EXPECT_EQ(stats.helpers.at("H1").count, 2u);
  EXPECT_EQ(stats.events_wrt_signatures.at("ProcessCreated").count, 2u);
  ASSERT_EQ(stats.slowest_events_by_signature.at("S1").events.size(), 1u);
  EXPECT_EQ(stats.slowest_events_by_signature.at("S1").events.begin()->second, "event-1");
  EXPECT_EQ(shared.worker_batches(0), 2u);
  ASSERT_TRUE(handle->stop());
  handle->join();
}

class WhitelistTest : public EngineTest {
 protected:
  std::string write(const std::string& name, const std::string& domain, int64_t mtime) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path) << "whitelist:\n  domains: [" << domain << "]\n  hashes: {md5: [], sha1: [], sha256: []}\n"
                        << "  subjects: []\n";
    set_mtime(path, mtime);
    return path;
  }
  std::string write_broken(const std::string& name, int64_t mtime) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path) << "whitelist:\n  domains: [broken.example]\n";
    set_mtime(path, mtime);
    return path;
  }
  // Whole seconds apart, so a change never hides within the clock's granularity.
  static void set_mtime(const std::string& path, int64_t seconds) {
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  static whitelist::TextSet domains(const SharedState& shared) {
    return shared.whitelist()->load()->domains;
  }
};

TEST_F(WhitelistTest, ReloadCommandKeepsTheOldWhitelistOnAnErrorAndHostsSeeTheNewOne) {
  auto settings = std::make_shared<Settings>(*test_settings(dir_));
  settings->core.engine.whitelist_global_path = write("global.yaml", "old.example", 1000);
  settings->core.engine.whitelist_reload_interval = 3600;  // only the command reloads here
  auto factory = std::make_shared<ReportingFactory>();
  Engine engine = Engine::from_settings(settings, factory, "hash");
  SharedState shared = engine.shared();
  factory->seen.whitelist = shared.whitelist();
  auto handle = EngineHandle::start(std::move(engine), "Engine");
  ASSERT_TRUE(handle);
  EngineWeakHandle weak = handle->get_weak_handle();
  auto batch = [&] {
    int before = factory->seen.batches.load();
    ASSERT_TRUE(shared.input_queue().try_send(HostKey{"M1", HostPlatformType::Linux},
                                              Batch::from_string("events lin_ok cert M1 [{\"Header\":{}}]")));
    wait_until([&] { return factory->seen.batches.load() > before; });
  };
  EXPECT_EQ(domains(shared), whitelist::TextSet{"old.example"});

  auto& logs = testing::LogCapture::get();
  logs.clear();
  write_broken("global.yaml", 2000);
  auto reply = weak.reload_whitelist();
  ASSERT_TRUE(reply);
  ASSERT_TRUE(std::holds_alternative<std::string>(*reply));
  EXPECT_EQ(std::get<std::string>(*reply).find("missing field `hashes`"), 0u) << std::get<std::string>(*reply);
  EXPECT_TRUE(logs.contains("ERROR Unable to load new whitelist: " + std::get<std::string>(*reply)));
  EXPECT_EQ(domains(shared), whitelist::TextSet{"old.example"});
  batch();
  EXPECT_EQ(factory->seen.saw_new_domain.load(), 0);

  write("global.yaml", "new.example", 3000);
  reply = weak.reload_whitelist();
  ASSERT_TRUE(reply);
  ASSERT_TRUE(std::holds_alternative<EngineResponse>(*reply));
  EXPECT_EQ(std::get<EngineResponse>(*reply).debug(), "Empty");
  EXPECT_EQ(domains(shared), whitelist::TextSet{"new.example"});
  EXPECT_TRUE(logs.contains("Successfully acquired whitelist write lock"));
  batch();
  EXPECT_EQ(factory->seen.saw_new_domain.load(), 1) << "the host reads the same shared whitelist";

  // A reload while the supervisor is paused still leaves the worker running.
  ASSERT_TRUE(weak.pause());
  wait_until([&] { return *weak.current_state() == WorkerState::Paused; });
  write("global.yaml", "other.example", 4000);
  reply = weak.reload_whitelist();
  ASSERT_TRUE(reply && std::holds_alternative<EngineResponse>(*reply));
  batch();
  EXPECT_EQ(factory->seen.saw_new_domain.load(), 0);
  EXPECT_EQ(*weak.current_state(), WorkerState::Paused);
  ASSERT_TRUE(handle->stop());
  handle->join();
}

TEST_F(WhitelistTest, PeriodicCheckReloadsFilesWithANewModificationTime) {
  auto settings = std::make_shared<Settings>(*test_settings(dir_));
  std::string global = write("global.yaml", "g1.example", 1000);
  std::string local = write_broken("local.yaml", 1000);
  settings->core.engine.whitelist_global_path = global;
  settings->core.engine.whitelist_local_path = local;
  settings->core.engine.whitelist_reload_interval = 0;  // a look on every turn
  auto& logs = testing::LogCapture::get();
  logs.clear();
  Engine engine = Engine::from_settings(settings, std::make_shared<ReportingFactory>(), "hash");
  SharedState shared = engine.shared();
  EXPECT_TRUE(domains(shared).empty()) << "the local file is broken at start";
  auto handle = EngineHandle::start(std::move(engine), "Engine");
  ASSERT_TRUE(handle);

  // The first look records the global file's time; the broken local file is refused each look.
  std::string refused = "INFO Specified whitelist file is not correct: " + local + " missing field `hashes`";
  wait_until([&] { return logs.contains(refused); });
  EXPECT_FALSE(logs.contains("Will be reloaded."));

  // A changed global file is reloaded, but the broken local file fails the reload.
  write("global.yaml", "g2.example", 2000);
  wait_until([&] { return logs.contains("ERROR Unable to load new whitelist: "); });
  EXPECT_TRUE(logs.contains("INFO New global whitelist accepted. Will be reloaded."));
  EXPECT_TRUE(domains(shared).empty());

  // The local file, valid at last, counts as changed; one reload reads both.
  write("local.yaml", "l.example", 2000);
  wait_until([&] { return domains(shared) == whitelist::TextSet{"g2.example", "l.example"}; });
  EXPECT_TRUE(logs.contains("INFO New local whitelist accepted. Will be reloaded."));
  ASSERT_TRUE(handle->stop());
  handle->join();
}

class UserRulesTest : public WhitelistTest {
 protected:
  std::string rules(const std::string& name, const std::vector<std::string>& titles, int64_t mtime) {
    std::string path = dir_ + "/" + name;
    std::ofstream out(path);
    out << "programs:\n";
    for (const std::string& t : titles) out << "  - {title: " << t << ", severity: 1, filter: \"f:" << t << "\"}\n";
    out.close();
    set_mtime(path, mtime);
    return path;
  }
  static std::vector<std::string> titles(const context::LuceneHandle& handle) {
    std::vector<std::string> out;
    for (const auto& p : handle->load()->programs) out.push_back(p.title);
    return out;
  }
  using Titles = std::vector<std::string>;
};

TEST_F(UserRulesTest, ReloadCommandSwapsTheSetsAndKeepsOneWhoseFileCannotBeRead) {
  auto settings = std::make_shared<Settings>(*test_settings(dir_));
  settings->core.engine.user_rules.filters_path = rules("filters.yaml", {"a", "b"}, 1000);
  settings->core.engine.user_rules.signature_path = rules("marks.yaml", {"m"}, 1000);
  settings->core.engine.user_rules.reload_interval = 3600;  // only the command reloads here
  Engine engine = Engine::from_settings(settings, std::make_shared<ReportingFactory>(), "hash");
  SharedState shared = engine.shared();
  const context::SharedHandles& handles = shared.shared_handles();
  EXPECT_EQ(titles(handles.user_rules_filters), (Titles{"a", "b"}));
  EXPECT_EQ(titles(handles.user_rules_signature), (Titles{"m"}));
  auto handle = EngineHandle::start(std::move(engine), "Engine");
  ASSERT_TRUE(handle);
  EngineWeakHandle weak = handle->get_weak_handle();

  auto& logs = testing::LogCapture::get();
  logs.clear();
  rules("filters.yaml", {"c"}, 2000);
  std::filesystem::remove(*settings->core.engine.user_rules.signature_path);
  auto reply = weak.reload_user_rules();
  ASSERT_TRUE(reply);
  ASSERT_TRUE(std::holds_alternative<std::string>(*reply));
  EXPECT_EQ(std::get<std::string>(*reply),
            "Cannot parse lucene rules yaml file: configuration file \"" + dir_ +
                "/marks.yaml\" not found; the rules in force are kept");
  EXPECT_EQ(titles(handles.user_rules_filters), (Titles{"c"}));
  EXPECT_EQ(titles(handles.user_rules_signature), (Titles{"m"}));
  EXPECT_TRUE(logs.contains("Successfully acquired user rules filters write lock"));
  EXPECT_FALSE(logs.contains("Successfully acquired user rules signature write lock"));

  rules("marks.yaml", {"n", "o"}, 3000);
  reply = weak.reload_user_rules();
  ASSERT_TRUE(reply && std::holds_alternative<EngineResponse>(*reply));
  EXPECT_EQ(titles(handles.user_rules_signature), (Titles{"n", "o"}));
  EXPECT_TRUE(logs.contains("Successfully acquired user rules signature write lock"));
  ASSERT_TRUE(handle->stop());
  handle->join();
}

class SuricataTest : public EngineTest {
 protected:
  std::shared_ptr<Settings> settings(uint64_t reload_interval) {
    auto s = std::make_shared<Settings>(*test_settings(dir_));
    std::filesystem::create_directories(dir_ + "/rules");
    std::ofstream(dir_ + "/vars.yaml") << "address-groups:\n"
                                       << "  home_net: 10.0.0.0/8\n  external_net: '!$HOME_NET'\n";
    for (const char* name : {"http_servers", "smtp_servers", "sql_servers", "dns_servers", "telnet_servers",
                             "aim_servers", "dnp3_server", "dnp3_client", "modbus_client", "modbus_server",
                             "enip_client", "enip_server"}) {
      std::ofstream(dir_ + "/vars.yaml", std::ios::app) << "  " << name << ": $HOME_NET\n";
    }
    std::ofstream(dir_ + "/vars.yaml", std::ios::app)
        << "port-groups: {http_ports: 80, shellcode_ports: '!80', oracle_ports: 1521, ssh_ports: 22, dnp3_ports: 1}\n";
    s->core.engine.whitelist_reload_interval = 3600;
    s->core.engine.suricata.suricata_rules_path = dir_ + "/rules";
    s->core.engine.suricata.suricata_vars_yml_path = dir_ + "/vars.yaml";
    s->core.engine.suricata.reload_interval = reload_interval;
    return s;
  }
  // Writes a rules file of `count` rules with the given modification time.
  void write_rules(const std::string& name, int count, int64_t mtime, const std::string& folder = "rules") {
    std::string path = dir_ + "/" + folder + "/" + name;
    std::ofstream out(path);
    for (int i = 0; i < count; ++i) out << "alert tcp $HOME_NET any -> any 80 (msg:\"r" << i << "\"; sid:" << i << ";)\n";
    out.close();
    timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  static size_t net_rules(const SharedState& shared) {
    size_t n = 0;
    for (const auto& [file, rules] : shared.suricata()->load()->net_rules) n += rules.size();
    return n;
  }
  static bool enabled(const SharedState& shared) { return shared.suricata()->load()->enabled; }
};

TEST_F(SuricataTest, CommandsSwitchAndReloadTheRuleSetHostsHold) {
  auto s = settings(3600);
  write_rules("a.rules", 2, 1000);
  Engine engine = Engine::from_settings(s, std::make_shared<ReportingFactory>(), "hash");
  SharedState shared = engine.shared();
  EXPECT_EQ(shared.shared_handles().suricata, shared.suricata()) << "contexts are given this handle";
  EXPECT_TRUE(enabled(shared)) << "an unset switch counts as on";
  EXPECT_EQ(net_rules(shared), 2u);
  auto handle = EngineHandle::start(std::move(engine), "Engine");
  ASSERT_TRUE(handle);
  EngineWeakHandle weak = handle->get_weak_handle();
  auto& logs = testing::LogCapture::get();
  auto empty_reply = [](const Result<EngineReply>& r) {
    return r && std::holds_alternative<EngineResponse>(*r) && std::get<EngineResponse>(*r).debug() == "Empty";
  };

  logs.clear();
  EXPECT_TRUE(empty_reply(weak.enable_suricata()));
  EXPECT_TRUE(logs.contains("INFO Suricata already enabled."));
  EXPECT_TRUE(empty_reply(weak.disable_suricata()));
  EXPECT_TRUE(logs.contains("INFO Suricata has been disabled successfully."));
  EXPECT_FALSE(enabled(shared));
  EXPECT_EQ(net_rules(shared), 2u) << "switching keeps the rules";
  EXPECT_TRUE(empty_reply(weak.disable_suricata()));
  EXPECT_TRUE(logs.contains("INFO Suricata already disabled."));

  // A reload passes the switch on: switched off, the new set is empty.
  write_rules("b.rules", 3, 2000);
  EXPECT_TRUE(empty_reply(weak.reload_suricata()));
  EXPECT_TRUE(logs.contains("INFO Suricata reloaded successfully."));
  EXPECT_EQ(net_rules(shared), 0u);
  EXPECT_TRUE(empty_reply(weak.enable_suricata()));
  EXPECT_TRUE(logs.contains("INFO Suricata has been enabled successfully."));
  logs.clear();
  EXPECT_TRUE(empty_reply(weak.reload_suricata()));
  EXPECT_EQ(net_rules(shared), 5u);
  EXPECT_TRUE(enabled(shared));
  EXPECT_TRUE(logs.contains("DEBUG Successfully acquired suricata rules write lock"));
  EXPECT_TRUE(logs.contains("DEBUG Suricata PCRE enabled: true"));
  EXPECT_TRUE(logs.contains("INFO Loading suricata rules: " + dir_ + "/rules/b.rules"));
  ASSERT_TRUE(handle->stop());
  handle->join();
}

TEST_F(UserRulesTest, PeriodicCheckReloadsAChangedFile) {
  auto settings = std::make_shared<Settings>(*test_settings(dir_));
  settings->core.engine.whitelist_reload_interval = 3600;
  settings->core.engine.user_rules.filters_path = rules("filters.yaml", {"a"}, 1000);
  settings->core.engine.user_rules.signature_path = dir_ + "/absent.yaml";
  settings->core.engine.user_rules.reload_interval = 0;  // a look on every turn
  auto& logs = testing::LogCapture::get();
  logs.clear();
  Engine engine = Engine::from_settings(settings, std::make_shared<ReportingFactory>(), "hash");
  SharedState shared = engine.shared();
  EXPECT_TRUE(logs.contains("ERROR Cannot parse lucene rules yaml file: configuration file"));
  auto handle = EngineHandle::start(std::move(engine), "Engine");
  ASSERT_TRUE(handle);
  std::string missing = "INFO Couldn't get modified time for file: " + dir_ + "/absent.yaml";
  wait_until([&] { return logs.contains(missing); });
  EXPECT_FALSE(logs.contains("Will be reloaded."));

  rules("filters.yaml", {"b", "c"}, 2000);
  wait_until([&] { return titles(shared.shared_handles().user_rules_filters) == Titles{"b", "c"}; });
  EXPECT_TRUE(logs.contains("INFO New user rules filters accepted. Will be reloaded."));
  EXPECT_FALSE(logs.contains("New user rules for marks accepted."));
  std::string text = logs.text();
  EXPECT_EQ(text.find(missing), text.rfind(missing)) << "a missing file is logged once";

  rules("absent.yaml", {"m"}, 2000);
  wait_until([&] { return titles(shared.shared_handles().user_rules_signature) == Titles{"m"}; });
  EXPECT_TRUE(logs.contains("INFO New user rules for marks accepted. Will be reloaded."));
  ASSERT_TRUE(handle->stop());
  handle->join();
}

TEST_F(SuricataTest, PeriodicCheckReloadsChangedRulesFiles) {
  auto s = settings(0);  // a look on every turn
  write_rules("a.rules", 1, 1000);
  auto& logs = testing::LogCapture::get();
  logs.clear();
  Engine engine = Engine::from_settings(s, std::make_shared<ReportingFactory>(), "hash");
  SharedState shared = engine.shared();
  auto handle = EngineHandle::start(std::move(engine), "Engine");
  ASSERT_TRUE(handle);
  EngineWeakHandle weak = handle->get_weak_handle();
  wait_until([&] { return *weak.current_state() == WorkerState::Running; });
  // The first look only records the time; turns after it find nothing new.
  (void)weak.current_state();
  (void)weak.current_state();
  EXPECT_FALSE(logs.contains("New suricata rules accepted."));

  // A rules file edited in place leaves the directory's own time unchanged.
  write_rules("a.rules", 4, 2000);
  wait_until([&] { return net_rules(shared) == 4; });
  EXPECT_TRUE(logs.contains("INFO New suricata rules accepted. Will be reloaded."));
  EXPECT_FALSE(logs.contains("Cannot parse suricata vars yaml file"));

  // A removed directory is noted once and reloads nothing; back again, it counts as changed.
  std::filesystem::rename(dir_ + "/rules", dir_ + "/gone");
  std::string noted = "INFO Couldn't get modified time for file: " + dir_ + "/rules No such file or directory (os error 2)";
  wait_until([&] { return logs.contains(noted); });
  (void)weak.current_state();
  (void)weak.current_state();
  std::string text = logs.text();
  EXPECT_EQ(text.find(noted), text.rfind(noted)) << "logged once";
  EXPECT_EQ(net_rules(shared), 4u);
  write_rules("b.rules", 1, 3000, "gone");
  std::filesystem::rename(dir_ + "/gone", dir_ + "/rules");
  wait_until([&] { return net_rules(shared) == 5; });
  ASSERT_TRUE(handle->stop());
  handle->join();
}

}  // namespace
}  // namespace zoral::server
