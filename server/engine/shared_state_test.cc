#include "server/engine/shared_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/engine/counting_context.h"
#include "tests/support/engine/log_capture.h"
#include "tests/support/temp_dir.h"

namespace zoral::server {
namespace {

namespace fs = std::filesystem;
using plugins::AverageTimeNs;
using plugins::ExecutionTimeStats;
using plugins::Nanos;
using plugins::PluginExecResult;

class SharedStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path().string();
  }

  SharedState make(std::optional<std::string> global = std::nullopt, std::optional<std::string> local = std::nullopt) {
    auto s = std::make_shared<Settings>();
    s->core.engine.context_path = dir_ + "/ctx";
    s->core.engine.queue.global_in_memory_capacity = 10;
    s->core.engine.whitelist_global_path = std::move(global);
    s->core.engine.whitelist_local_path = std::move(local);
    return SharedState::from_config(s, make_counting_context_factory(), "hash");
  }
  std::string file(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name) << text;
    return dir_ + "/" + name;
  }

  test_support::TempDir tmp_{"shared-state-test"};
  std::string dir_;
};

// One event's signature runs, each (name, duration), on an event of the kind "ProcessCreated".
ExecutionTimeStats signature_runs(std::string_view label, std::initializer_list<std::pair<std::string, Nanos>> runs) {
  PluginExecResult r;
  for (const auto& [name, v] : runs) r.append(name, "ProcessCreated", v);
  ExecutionTimeStats s;
  s.extend_signatures(label, std::move(r));
  return s;
}

void expect_stat(const AverageTimeNs& a, uint64_t count, Nanos total, Nanos min, Nanos max, Nanos avg,
                 const std::string& what) {
  EXPECT_EQ(a.count, count) << what;
  EXPECT_TRUE(a.total == total) << what;
  EXPECT_TRUE(a.min == min) << what;
  EXPECT_TRUE(a.max == max) << what;
  EXPECT_TRUE(a.avg_ns() == avg) << what;
}

TEST_F(SharedStateTest, BatchTimingsFoldByNameUntilTakenAndThenStartEmpty) {
  SharedState shared = make();
  ExecutionTimeStats first;
  PluginExecResult helpers;
  helpers.append("H1", "ProcessCreated", 10);
  helpers.append("H2", "FileCreated", 4);
  first.extend_helpers(std::move(helpers));
  first.extend_signatures("e1", [] {
    PluginExecResult r;
    r.append("S1", "ProcessCreated", 1);
    return r;
  }());
  first.set_adapter_times({{"lin", {.total = 6, .max = 4, .min = 2, .count = 2}}, {"never", {}}});
  shared.add_exec_time_stats(first, 100);

  ExecutionTimeStats second = signature_runs("e2", {{"S1", 2}, {"S2", 4}});
  second.set_adapter_times({{"lin", AverageTimeNs::of(9)}});
  PluginExecResult more;
  more.append("H1", "ProcessCreated", 30);
  second.extend_helpers(std::move(more));
  shared.add_exec_time_stats(second, 250);

  plugins::ExecutionTimeStats got = shared.take_exec_time_stats();
  expect_stat(got.helpers.at("H1"), 2, 40, 10, 30, 20, "helper H1");
  expect_stat(got.helpers.at("H2"), 1, 4, 4, 4, 4, "helper H2");
  expect_stat(got.events_wrt_helpers.at("ProcessCreated"), 2, 40, 10, 30, 20, "helpers on ProcessCreated");
  expect_stat(got.events_wrt_helpers.at("FileCreated"), 1, 4, 4, 4, 4, "helpers on FileCreated");
  expect_stat(got.signatures.at("S1"), 2, 3, 1, 2, 1, "signature S1, 3/2 with the remainder dropped");
  expect_stat(got.events_wrt_signatures.at("ProcessCreated"), 3, 7, 1, 4, 2, "signatures on ProcessCreated");
  expect_stat(got.adapters.at("lin"), 3, 15, 2, 9, 5, "adapter lin, merged");
  EXPECT_EQ(got.adapters.count("never"), 0u) << "an adapter that never ran adds no entry";
  expect_stat(got.batch, 2, 350, 100, 250, 175, "whole batches");
  ASSERT_EQ(got.slowest_events_by_signature.at("S2").events.size(), 1u);
  EXPECT_EQ(got.slowest_events_by_signature.at("S2").events.begin()->second, "e2");

  plugins::ExecutionTimeStats empty = shared.take_exec_time_stats();
  EXPECT_TRUE(empty.signatures.empty() && empty.helpers.empty() && empty.adapters.empty() &&
              empty.events_wrt_signatures.empty() && empty.events_wrt_helpers.empty() &&
              empty.slowest_events_by_signature.empty());
  EXPECT_EQ(empty.batch.count, 0u);
  EXPECT_TRUE(empty.batch.avg_ns() == 0);
}

TEST_F(SharedStateTest, KeepsTheFiveSlowestEventsOfEachSignature) {
  SharedState shared = make();
  auto run = [&](std::string label, Nanos v) { shared.add_exec_time_stats(signature_runs(label, {{"S", v}}), 1); };
  auto table = [&] {
    plugins::ExecutionTimeStats s = shared.take_exec_time_stats();
    std::vector<std::pair<uint64_t, std::string>> out;
    for (const auto& [v, label] : s.slowest_events_by_signature.at("S").events) out.emplace_back(uint64_t(v), label);
    // Put back what was taken, so the next step continues the same interval.
    for (const auto& [v, label] : out) shared.add_exec_time_stats(signature_runs(label, {{"S", v}}), 1);
    return std::make_pair(out, uint64_t(s.slowest_events_by_signature.at("S").min));
  };
  using Events = std::vector<std::pair<uint64_t, std::string>>;
  for (auto [label, v] : std::initializer_list<std::pair<const char*, Nanos>>{{"a", 5}, {"b", 1}, {"c", 4}, {"d", 2}, {"e", 3}}) {
    run(label, v);
  }
  EXPECT_EQ(table(), std::make_pair(Events{{1, "b"}, {2, "d"}, {3, "e"}, {4, "c"}, {5, "a"}}, uint64_t{1}));
  run("f", 6);
  EXPECT_EQ(table(), std::make_pair(Events{{2, "d"}, {3, "e"}, {4, "c"}, {5, "a"}, {6, "f"}}, uint64_t{2}));
  run("g", 2);  // not slower than the fastest of five: not recorded
  EXPECT_EQ(table(), std::make_pair(Events{{2, "d"}, {3, "e"}, {4, "c"}, {5, "a"}, {6, "f"}}, uint64_t{2}));
  run("h", 7);
  EXPECT_EQ(table(), std::make_pair(Events{{3, "e"}, {4, "c"}, {5, "a"}, {6, "f"}, {7, "h"}}, uint64_t{3}));

  // With fewer than five held, an equal duration keeps the later event's label.
  shared.take_exec_time_stats();
  run("x", 9);
  run("y", 9);
  EXPECT_EQ(table().first, (Events{{9, "y"}}));
}

// Workers fold batches in while heartbeats take the statistics: every run lands in exactly one
// interval, none lost between a copy and its reset.
TEST_F(SharedStateTest, NoRunIsLostBetweenATakeAndItsReset) {
  SharedState shared = make();
  constexpr int kWorkers = 3, kBatches = 2000;
  std::atomic<int> running{kWorkers};
  uint64_t batches = 0, runs = 0;
  std::thread taker([&] {
    while (running.load() > 0) {
      plugins::ExecutionTimeStats s = shared.take_exec_time_stats();
      batches += s.batch.count;
      if (auto it = s.signatures.find("S"); it != s.signatures.end()) runs += it->second.count;
    }
  });
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&] {
      for (int i = 0; i < kBatches; ++i) shared.add_exec_time_stats(signature_runs("e", {{"S", Nanos(i)}}), 1);
      running.fetch_sub(1);
    });
  }
  for (auto& t : workers) t.join();
  taker.join();
  plugins::ExecutionTimeStats rest = shared.take_exec_time_stats();
  batches += rest.batch.count;
  if (auto it = rest.signatures.find("S"); it != rest.signatures.end()) runs += it->second.count;
  EXPECT_EQ(batches, uint64_t{kWorkers * kBatches});
  EXPECT_EQ(runs, uint64_t{kWorkers * kBatches});
}

TEST_F(SharedStateTest, AwaitedRequestsAddUpUntilCleared) {
  SharedState shared = make();
  types::AwaitRequestsCounter a, b;
  a.add_requests_counter("ProcessKill", "M1", 2);
  b.add_requests_counter("ProcessKill", "M1", 3);
  b.add_requests_counter("FileGet", "M2", 1);
  shared.add_await_requests(a);
  shared.add_await_requests(b);
  shared.add_await_requests({});
  types::AwaitRequestsCounter got = shared.await_requests();
  EXPECT_EQ(got.table().size(), 2u);
  EXPECT_EQ(got.table().at("ProcessKill").at("M1"), 5u);
  EXPECT_EQ(got.table().at("FileGet").at("M2"), 1u);
  shared.clear_await_requests();
  EXPECT_TRUE(shared.await_requests().table().empty());
}

TEST_F(SharedStateTest, DuplicateMachineIdsAreSharedByCopies) {
  SharedState shared = make();
  SharedState copy = shared;
  EXPECT_TRUE(copy.dup_machine_ids().values_by_key.empty());
  DupMachineId record;
  record.last_value["M1"] = "host-b";
  record.values_by_key["M1"] = {"host-a"};
  record.dup_by_boot_times = {"M2"};
  shared.set_dup_machine_ids(record);
  DupMachineId seen = copy.dup_machine_ids();
  EXPECT_EQ(seen.last_value.at("M1"), "host-b");
  EXPECT_EQ(seen.values_by_key.at("M1"), std::unordered_set<std::string>{"host-a"});
  EXPECT_EQ(seen.dup_by_boot_times, std::unordered_set<std::string>{"M2"});
  seen.dup_by_boot_times.clear();
  EXPECT_EQ(shared.dup_machine_ids().dup_by_boot_times.size(), 1u) << "readers get a copy";
}

TEST_F(SharedStateTest, HeartbeatMarksStartAtConstruction) {
  auto before = std::chrono::steady_clock::now();
  SharedState shared = make();
  auto after = std::chrono::steady_clock::now();
  std::optional<uint64_t> cpu = shared.process_cpu_time();
  ASSERT_TRUE(cpu) << "the process CPU clock is readable here";
  EXPECT_LE(*cpu, *SharedState::new_process_cpu_time());

  auto first = shared.swap_last_heartbeat(after + std::chrono::seconds(1));
  EXPECT_TRUE(first >= before && first <= after);
  EXPECT_EQ(SharedState(shared).swap_last_heartbeat(after), after + std::chrono::seconds(1))
      << "copies share the previous heartbeat";

  shared.set_process_cpu_time(std::nullopt);
  EXPECT_FALSE(SharedState(shared).process_cpu_time());
  shared.set_process_cpu_time(7);
  EXPECT_EQ(shared.process_cpu_time(), 7u);
}

TEST_F(SharedStateTest, WhitelistLoadedAtStartOrEmptyAfterTheError) {
  auto& logs = testing::LogCapture::get();
  std::string good = file("global.yaml", "whitelist:\n  domains: [good.example]\n  hashes: {md5: [], sha1: [], sha256: []}\n"
                                         "  subjects: [CN=Good]\n");
  std::string local = file("local.yaml", "whitelist:\n  domains: [local.example]\n  hashes: {md5: [m], sha1: [], sha256: []}\n"
                                         "  subjects: []\n");
  std::string broken = file("broken.yaml", "whitelist:\n  domains: [a]\n");
  struct Case {
    std::string name;
    std::optional<std::string> global, local;
    std::string error;  // empty: loads
    whitelist::TextSet domains;
  };
  for (const Case& c : std::vector<Case>{
           {"both files", good, local, "", {"good.example", "local.example"}},
           {"global only", good, std::nullopt, "", {"good.example"}},
           {"neither", std::nullopt, std::nullopt, "invalid type: unit value, expected struct WhitelistYml", {}},
           {"missing field", broken, local, "missing field `hashes`", {}},
           {"missing file", dir_ + "/absent.yaml", local, "absent.yaml", {}},
       }) {
    logs.clear();
    SharedState shared = make(c.global, c.local);
    std::shared_ptr<const whitelist::Whitelist> w = shared.whitelist()->load();
    EXPECT_EQ(w->domains, c.domains) << c.name;
    std::string text = logs.text();
    if (c.error.empty()) {
      EXPECT_EQ(text.find("Unable to load whitelist"), std::string::npos) << c.name << text;
      EXPECT_NE(text.find("Whitelist content: Whitelist {"), std::string::npos) << c.name << text;
    } else {
      size_t at = text.find("ERROR Unable to load whitelist: ");
      ASSERT_NE(at, std::string::npos) << c.name << text;
      EXPECT_NE(text.substr(at, text.find('\n', at) - at).find(c.error), std::string::npos) << c.name << text;
      EXPECT_TRUE(w->hashes.md5.empty() && w->subjects.empty()) << c.name;
    }
  }
}

}  // namespace
}  // namespace zoral::server
