#include "server/endpoints/listener.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "tests/support/engine/counting_context.h"
#include "tests/support/temp_dir.h"

namespace zoral::server {
namespace {

namespace fs = std::filesystem;

class ListenerTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path().string();
    auto settings = std::make_shared<Settings>();
    settings->core.engine.context_path = dir_ + "/ctx";
    settings->core.engine.queue.global_in_memory_capacity = 2;
    shared_.emplace(SharedState::from_config(settings, make_counting_context_factory(), "hash"));
    listener_.emplace(EndpointContext{*shared_, std::nullopt, nullptr, std::make_shared<ProcessMetrics>(),
                                      ReportStore(dir_ + "/reports")});
  }

  std::string reply(std::string_view line) {
    std::string written;
    CommandResult r = listener_->run_once(line, [&](std::string_view text) {
      written += text;
      return true;
    });
    if (r && std::holds_alternative<AlreadySent>(*r)) return written;
    return written + response_json(r);
  }

  test_support::TempDir tmp_{"listener-test"};
  std::string dir_;
  std::optional<SharedState> shared_;
  std::optional<Listener> listener_;
};

TEST(TextForms, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_white_space(" \t\u00a0ping\u3000\n"), "ping");
  EXPECT_EQ(trim_white_space("\u2003"), "");
  EXPECT_TRUE(valid_utf8("ping \u00e9\n"));
  EXPECT_FALSE(valid_utf8("ping \xff\n"));
  EXPECT_FALSE(valid_utf8("\xc0\x80"));  // overlong
  EXPECT_FALSE(valid_utf8("\xe2\x82"));  // cut short
}

TEST_F(ListenerTest, AnswersCommandsByWord) {
  struct Case {
    std::string_view line, reply;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"ping\n", R"j({"status":"ok","result":{}})j"},
           {"  ping  \n", R"j({"status":"ok","result":{}})j"},
           {"ping x\n", R"j({"status":"error","error":"No arguments expected"})j"},
           {"PING\n", R"j({"status":"error","error":"Unknown command"})j"},
           {"\n", R"j({"status":"error","error":"Unknown command"})j"},
           {"events\n", R"j({"status":"error","error":"Wrong number of arguments"})j"},
           {"eventsX a b c [{}]\n", R"j({"status":"ok","result":{"host":"c","monitor":"a","bytes_count":4,"cert_name":"b"}})j"},
           {"events lin_x cert M1 [{\"Header\":{}}]\n",
            R"j({"status":"ok","result":{"host":"M1","monitor":"lin_x","bytes_count":15,"cert_name":"cert"}})j"},
           {"events lin_x cert M1 [{}]\n", R"j({"status":"error","error":"queue limit exceeded"})j"},
           {"engine\n",
            R"j({"status":"error","error":"Wrong number of arguments, expected command: state, suspend, resume, reload-whitelist, reload-suricata, enable-suricata, disable-suricata, reload-user-rules, enable-user-rules, disable-user-rules"})j"},
           {"engine STATE\n", R"j({"status":"error","error":"Bad engine subcommand"})j"},
           {"engine state now\n", R"j({"status":"error","error":"Bad engine subcommand"})j"},
           {"marks x\n", R"j({"status":"error","error":"No arguments expected"})j"},
           {"marks\n", R"j({"status":"ok","result":{"version":"1.0.231"}})j"},
           {"requests\n", R"j({"status":"ok","result":{"requests":[]}})j"},
           {"solvane\n", R"j({"status":"ok","result":{}})j"},
           {"sizes anything\n", R"j({"status":"ok","result":null})j"},
           {"bit\n", R"j({"status":"ok","result":{}})j"},
           {"dynsigma\n", R"j({"status":"error","error":"Bad dynsigma subcommand"})j"},
           {"dynsigma LOAD x\n", R"j({"status":"error","error":"Bad dynsigma subcommand"})j"},
           {"dynsigma load\n", R"j({"status":"error","error":"Wrong number of arguments, expected package json"})j"},
           {"dynsigma unload\n", R"j({"status":"error","error":"Wrong number of arguments, expected cert_name"})j"},
           {"mark_filters\n", R"j({"status":"error","error":"Bad mark filters subcommand"})j"},
           {"get_reports\n", R"j({"status":"error","error":"Wrong number of arguments, expected reports count"})j"},
           {"get_reports abc\n", R"j({"status":"error","error":"invalid digit found in string"})j"},
           {"get_reports -1\n", R"j({"status":"error","error":"invalid digit found in string"})j"},
           {"get_reports 123456789012345678901\n", R"j({"status":"error","error":"number too large to fit in target type"})j"},
           {"get_reports +0\n", R"j({"status":"ok","result":[]})j"},
       }) {
    EXPECT_EQ(reply(c.line), c.reply) << c.line;
  }
}

TEST_F(ListenerTest, LiveConfigSetsGetsAndRemoves) {
  struct Case {
    std::string_view args, reply;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"", R"j({"status":"error","error":"Expected subcommand: get, set, unset"})j"},
           {"show", R"j({"status":"error","error":"Bad liveconfig subcommand"})j"},
           {"get  limit", R"j({"status":"error","error":"Expected 1 argument in get request: key"})j"},
           {"get limit", R"j({"status":"ok","result":"entry for key `limit` doesn't exist"})j"},
           {"set integer limit 10", R"j({"status":"ok","result":"added new entry: limit = Integer(10)"})j"},
           {"set integer limit 20",
            R"j({"status":"ok","result":"old entry: limit = Integer(10), replaced with: limit = Integer(20)"})j"},
           {"set string limit x",
            R"j({"status":"error","error":"Type mismatch, remove before setting new type: Integer(20)"})j"},
           {"unset integer limit 5", R"j({"status":"error","error":"Unset with value only supported for arrays"})j"},
           {"set String limit 1",
            R"j({"status":"error","error":"Unknown type, supported values: [\"string\", \"array\", \"boolean\", \"integer\", \"float\"]"})j"},
           {"set boolean flag yes", R"j({"status":"error","error":"Unable to construct new value"})j"},
           {"set boolean flag true", R"j({"status":"ok","result":"added new entry: flag = Boolean(true)"})j"},
           {"set boolean flag yes",
            R"j({"status":"error","error":"Unable to update value, existing value is Boolean(true)"})j"},
           {"set string motd hello world",
            R"j({"status":"error","error":"Expected 3 arguments in set request: type, key, value"})j"},
           {"set array names a", R"j({"status":"ok","result":"added new entry: names = Array([\"a\"])"})j"},
           {"set array names b", R"j({"status":"ok","result":"old entry: names = Array([\"a\"]), replaced with: names = Array([\"a\", \"b\"])"})j"},
           {"set array names a", R"j({"status":"ok","result":"old entry: names = Array([\"a\", \"b\"]), replaced with: names = Array([\"a\", \"b\", \"a\"])"})j"},
           {"unset array names a",
            R"j({"status":"ok","result":"entry updated: names = Array([\"b\", \"a\"]), old value: names = Array([\"a\", \"b\", \"a\"])"})j"},
           {"unset array names", R"j({"status":"ok","result":"entry removed: names = Array([\"b\", \"a\"])"})j"},
           {"unset float missing", R"j({"status":"ok","result":"entry for key `missing` doesn't exist"})j"},
       }) {
    EXPECT_EQ(reply("liveconfig " + std::string(c.args) + "\n"), c.reply) << c.args;
  }
}

TEST_F(ListenerTest, GetReportsHandsOutAndThenRemoves) {
  fs::create_directories(dir_ + "/reports");
  std::ofstream(dir_ + "/reports/r1.json") << R"j({"b":1,"a":"x"})j";
  std::ofstream(dir_ + "/reports/r2.json") << R"j({"n":2})j";
  std::ofstream(dir_ + "/reports/ignored.tmp") << "not a report";
  std::string out = reply("get_reports 10\n");
  EXPECT_TRUE(out == R"j({"status":"ok","result":[{"a":"x","b":1},{"n":2}]})j" ||
              out == R"j({"status":"ok","result":[{"n":2},{"a":"x","b":1}]})j")
      << out;
  EXPECT_FALSE(fs::exists(dir_ + "/reports/r1.json"));
  EXPECT_FALSE(fs::exists(dir_ + "/reports/r2.json"));
  EXPECT_TRUE(fs::exists(dir_ + "/reports/ignored.tmp"));

  for (int i = 0; i < 5; ++i) std::ofstream(dir_ + "/reports/" + std::to_string(i) + ".json") << i;
  auto on_disk = [&] {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir_ + "/reports")) n += e.path().extension() == ".json";
    return n;
  };
  // A reply that cannot be written removes nothing.
  CommandResult unsent = listener_->handle_get_reports("2", [](std::string_view) { return false; });
  ASSERT_TRUE(unsent && std::holds_alternative<AlreadySent>(*unsent));
  EXPECT_EQ(on_disk(), 5u);

  // The list form leaves the files to the caller, who removes them once it has sent them.
  ReportClaim claim;
  auto vec = listener_->handle_get_reports_as_vec("2", claim);
  ASSERT_TRUE(vec);
  EXPECT_EQ(std::get<ValuesReply>(*vec).values.size(), 2u);
  EXPECT_EQ(on_disk(), 5u);
  ASSERT_TRUE(claim.delivered());
  EXPECT_EQ(on_disk(), 3u);
}

// The value of a heartbeat member: its JSON text up to the next top-level member.
std::string member_of(const std::string& heartbeat, const std::string& key) {
  size_t at = heartbeat.find("\"" + key + "\":");
  if (at == std::string::npos) return "<missing>";
  at += key.size() + 3;
  int depth = 0;
  size_t end = at;
  for (; end < heartbeat.size(); ++end) {
    char c = heartbeat[end];
    if (c == '{' || c == '[') ++depth;
    if (c == '}' || c == ']') {
      if (depth == 0) break;
      --depth;
    }
    if (c == ',' && depth == 0) break;
  }
  return heartbeat.substr(at, end - at);
}

TEST_F(ListenerTest, HeartbeatReportsTheIntervalAndStartsTheNext) {
  const SharedState& s = *shared_;
  plugins::ExecutionTimeStats batch;
  plugins::PluginExecResult sig, helper;
  sig.append("S1", "ProcessCreated", 30);
  batch.extend_signatures("event-1", std::move(sig));
  helper.append("H1", "FileCreated", 6);
  batch.extend_helpers(std::move(helper));
  batch.set_adapter_times({{"lin", {.total = 10, .max = 6, .min = 4, .count = 2}}});
  s.add_exec_time_stats(batch, 100);
  s.add_exec_time_stats({}, 300);
  types::AwaitRequestsCounter awaited;
  awaited.add_requests_counter("ProcessKill", "M1", 2);
  s.add_await_requests(awaited);
  DupMachineId dup;
  dup.values_by_key["M1"] = {"host-a"};
  dup.dup_by_boot_times = {"M2"};
  s.set_dup_machine_ids(dup);
  s.add_worker_batch(0, 3);
  s.add_worker_cpu_time(0, 7);
  s.set_process_cpu_time(std::nullopt);

  std::string first = reply("heartbeat\n");
  ASSERT_TRUE(first.starts_with(R"j({"status":"ok","result":{"queued_batches":0,)j")) << first;
  struct Case {
    std::string key, value;
  };
  for (const Case& c : std::vector<Case>{
           {"exec_time_stats",
            R"j({"signatures":{"S1":{"avg":30,"min":30,"max":30,"total":30,"count":1}},)j"
            R"j("slowest_events_by_signature":{"S1":[["event-1",30]]},)j"
            R"j("helpers":{"H1":{"avg":6,"min":6,"max":6,"total":6,"count":1}},)j"
            R"j("adapters":{"lin":{"avg":5,"min":4,"max":6,"total":10,"count":2}},)j"
            R"j("events_wrt_signatures":{"ProcessCreated":{"avg":30,"min":30,"max":30,"total":30,"count":1}},)j"
            R"j("events_wrt_helpers":{"FileCreated":{"avg":6,"min":6,"max":6,"total":6,"count":1}},)j"
            R"j("batch_avg_time_nanos":200,"batch_max_time_nanos":300})j"},
           {"await_requests_counter", R"j({"ProcessKill":{"M1":2}})j"},
           {"dup_machine_ids", R"j({"dup_by_hostnames":{"M1":["host-a"]},"dup_by_boot_times":["M2"]})j"},
           {"processed_batch_count", R"j({"0":1})j"},
           {"processed_raw_events_count", R"j({"0":3})j"},
           {"workers_cpu_time", R"j({"0":7})j"},
           {"process_cpu_time", "0"},
       }) {
    EXPECT_EQ(member_of(first, c.key), c.value) << c.key;
  }
  EXPECT_TRUE(s.process_cpu_time()) << "the next interval starts with a fresh CPU mark";

  // Everything of the interval starts again from empty; the duplicate machine ids stay.
  std::string second = reply("heartbeat\n");
  for (const Case& c : std::vector<Case>{
           {"exec_time_stats",
            R"j({"signatures":{},"slowest_events_by_signature":{},"helpers":{},"adapters":{},)j"
            R"j("events_wrt_signatures":{},"events_wrt_helpers":{},"batch_avg_time_nanos":0,"batch_max_time_nanos":0})j"},
           {"await_requests_counter", "{}"},
           {"dup_machine_ids", R"j({"dup_by_hostnames":{"M1":["host-a"]},"dup_by_boot_times":["M2"]})j"},
           {"processed_batch_count", "{}"},
           {"processed_raw_events_count", "{}"},
           {"workers_cpu_time", "{}"},
           {"diff_batches", "0"},
       }) {
    EXPECT_EQ(member_of(second, c.key), c.value) << c.key;
  }

  // The process CPU time is measured from the mark of the interval's start.
  s.set_process_cpu_time(0);
  uint64_t before = *SharedState::new_process_cpu_time();
  std::string third = reply("heartbeat\n");
  EXPECT_GE(std::stoull(member_of(third, "process_cpu_time")), before) << third;
}

TEST_F(ListenerTest, SizesOfTheHeldContextInLabelOrder) {
  // A Linux context has eight parts, a Windows one thirteen.
  struct Case {
    std::string machine_id;
    HostPlatformType platform;
    std::string pattern;
  };
  for (const Case& c : std::vector<Case>{
           {"L1", HostPlatformType::Linux,
            "Total context size: [1-9][0-9]* \\| Delayed: 0 \\| Domains: 0 \\| Solvane: 0 \\| Info: 0 \\| Marks: 0 \\| "
            "Processes: 0 \\| Requests: 0"},
           {"W1", HostPlatformType::Windows,
            "Total context size: [1-9][0-9]* \\| Delayed: 0 \\| Domains: 0 \\| Solvane: 0 \\| Files: 0 \\| Info: 0 \\| "
            "Marks: 0 \\| Msi: 0 \\| Processes: 0 \\| Requests: 0 \\| Registry: 0 \\| Services: 0 \\| Groups: 0"},
       }) {
    { HostLock held = shared_->wait_lock_host(HostKey{c.machine_id, c.platform}); }
    for (std::string args : {"", " anything at all"}) {
      CommandResult r = listener_->handle_sizes(args);
      ASSERT_TRUE(r && std::holds_alternative<TextReply>(*r)) << c.machine_id;
      EXPECT_TRUE(std::regex_match(std::get<TextReply>(*r).text, std::regex(c.pattern)))
          << std::get<TextReply>(*r).text;
    }
  }
}

TEST_F(ListenerTest, EngineCommandsWithoutAnEngineFail) {
  EXPECT_EQ(reply("engine state\n"), R"j({"status":"error","error":"engine is not running"})j");
}

}  // namespace
}  // namespace zoral::server
