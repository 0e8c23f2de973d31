#include "core/context/host_context.h"

#include <gtest/gtest.h>

#include "core/context/machine_tables.h"
#include "core/context/test_support.h"

namespace zoral::context {
namespace {

using namespace testing;

TEST(InnerHostContext, OlderVersionsAreReadAndUpgraded) {
  struct Case { std::string stored; HostPlatformType platform; std::string written_prefix; };
  for (const Case& c : std::initializer_list<Case>{
           {R"({"V1":{}})", HostPlatformType::Windows, R"({"V3":{"Windows":{"autoruns":{},"connections":{},)"},
           {R"({})", HostPlatformType::Windows, R"({"V3":{"Windows":{"autoruns":{},"connections":{},)"},
           {R"({"V2":{"autoruns":{}}})", HostPlatformType::Windows, R"({"V3":{"Windows":{"autoruns":{},"connections":{},)"},
           {R"({"V3":{"Linux":{"struct_version":"V1","info":{"machine_id":"m","hostname":"h","cert_name":"c",)"
            R"("time":{"secs_since_epoch":5,"nanos_since_epoch":0},"last_pc_start_time":{"secs_since_epoch":1,"nanos_since_epoch":0}}}}})",
            HostPlatformType::Linux, R"({"V3":{"Linux":{"struct_version":"V1","delayed":{"V2":{"pending":[],"done":[]}})"},
       }) {
    auto read = sz::from_json<InnerHostContextEnum>(c.stored);
    ASSERT_TRUE(read) << c.stored << ": " << read.error().message();
    EXPECT_EQ(read->current().platform(), c.platform) << c.stored;
    std::string written = sz::to_json(*read);
    EXPECT_EQ(written.substr(0, c.written_prefix.size()), c.written_prefix) << written;
  }
  auto linux_ctx = sz::from_json<InnerHostContextEnum>(
      R"({"V3":{"Linux":{"struct_version":"V1","info":{"machine_id":"m","hostname":"h","cert_name":"c",)"
      R"("time":{"secs_since_epoch":5,"nanos_since_epoch":0},"last_pc_start_time":{"secs_since_epoch":1,"nanos_since_epoch":0}}}}})");
  EXPECT_EQ(linux_ctx->current().get_machine_id(), "m");
  // An upgraded first version is a Windows part whose newer tables start empty.
  auto v1 = sz::from_json<InnerHostContextEnum>(
      R"({"V1":{"services":{"services":{"s":[{"name":"n","autostart":true,"error_control":false},"Infinite"]}}}})");
  ASSERT_TRUE(v1) << v1.error().message();
  const WindowsHostContext* w = v1->current().windows_part();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->services.services.at("s").value.name, "n");
  EXPECT_TRUE(w->autoruns.autoruns.empty());
  EXPECT_TRUE(w->tasks.tasks.empty());
  EXPECT_TRUE(w->connections.active_tcp_connections.empty());
  auto bad = sz::from_json<InnerHostContextEnum>(R"({"V3":{"Solaris":{}}})");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message().find("unknown variant `Solaris`"), std::string::npos) << bad.error().message();
}

TEST(HostContext, SchemaHasItsTitleDescriptionAndRequiredKeys) {
  HostContext ctx = HostContext::default_for_platform(HostPlatformType::Linux);
  sz::Value s = ctx.root_json_schema();
  EXPECT_EQ(s.find("title")->s, "HostContext");
  EXPECT_EQ(s.find("description")->s, "Host context. Seed: 0");
  EXPECT_EQ(s.find("$schema")->s, "https://json-schema.org/draft/2019-09/schema");
  std::vector<std::string> required;
  for (const auto& v : s.find("required")->items) required.push_back(v.s);
  EXPECT_EQ(required, (std::vector<std::string>{"inner", "plugins", "schema_version"}));
  EXPECT_EQ(sz::to_json(*s.find("properties")->find("inner")), R"({"$ref":"#/definitions/InnerHostContextEnum"})");
  const sz::Value* plugins = s.find("properties")->find("plugins");
  EXPECT_EQ(sz::to_json(*plugins->find("properties")->find("signatures")), R"({"type":"object"})");
  const sz::Value* defs = s.find("definitions");
  ASSERT_TRUE(defs);
  EXPECT_TRUE(defs->find("GenericHostContext_for_WindowsHostContext_and_LinuxHostContext_and_MacosHostContext"));
  EXPECT_TRUE(defs->find("LinuxHostContext"));
  EXPECT_FALSE(defs->find("LinuxHostContext")->find("required"));
}

TEST(HostContext, SizesKeysPerPlatform) {
  HostContext fresh = HostContext::default_for_platform(HostPlatformType::Linux);
  EXPECT_NE(fresh.to_json().find(R"("sizes":{})"), std::string::npos);
  for (auto platform : {HostPlatformType::Linux, HostPlatformType::Macos}) {
    HostContext ctx = HostContext::default_for_platform(platform);
    ctx.on_before_dump();
    std::set<std::string> inner, plugins, plugins_inner;
    for (const auto& [k, v] : ctx.sizes.inner) inner.insert(k);
    for (const auto& [k, v] : ctx.sizes.plugins) plugins.insert(k);
    for (const auto& [k, v] : ctx.sizes.plugins_inner) { plugins_inner.insert(k); EXPECT_TRUE(v.empty()); }
    EXPECT_EQ(inner, (std::set<std::string>{"delayed", "domains", "solvane", "info", "marks", "processes", "requests"}));
    EXPECT_EQ(plugins, (std::set<std::string>{"disabled_signatures", "helpers", "monitors", "signatures", "scoring", "reporting"}));
    EXPECT_EQ(plugins_inner, (std::set<std::string>{"helpers", "monitors", "signatures", "scoring", "reporting"}));
    auto first = ctx.sizes.inner;
    ctx.on_before_dump();
    EXPECT_EQ(ctx.sizes.inner, first);
  }
}

TEST(Requests, PendingIsHandedOutOnceAndRequestedExpiresByTheWallClock) {
  auto req = [](std::string uid) {
    OutgoingRequest r;
    r.v.emplace<6>(sz::Case<"TerminateProcessByUniqueId", TerminateProcessByUniqueId>{{std::move(uid)}});
    return r;
  };
  SystemTime now = SystemTime::now();
  Requests r;
  r.requested.insert({req("a"), Validity::finite_for({1, 0}, {5, 0})});
  r.pending.insert({req("a"), Validity::infinite()});
  r.pending.insert({req("b"), Validity::finite_for({now.secs_since_epoch + 3600, 0}, {1, 0})});
  auto taken = r.take_pending();
  EXPECT_EQ(taken.size(), 2u);
  EXPECT_TRUE(r.pending.empty());
  // "a" keeps its older validity in `requested`.
  EXPECT_EQ(r.requested.find({req("a"), {}})->validity.finite->until.secs_since_epoch, 6);
  r.pending.insert({req("c"), Validity::infinite()});
  r.update({1, 0});  // the time passed is not used
  EXPECT_TRUE(r.pending.empty());
  EXPECT_EQ(r.requested.size(), 1u);
  EXPECT_TRUE(r.requested.count({req("b"), {}}));
  EXPECT_EQ(sz::to_json(Requests{}), R"({"new_requests_counter":{}})");
  EXPECT_EQ(sz::to_json(RequestsEnum{}), R"({"V2":{"new_requests_counter":{}}})");
  auto bare = sz::from_json<BareRequests>(R"({"new_requests_counter":{"x":{"y":1}}})");
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->value.new_requests_counter.empty());
  auto missing = sz::from_json<OutgoingRequest>(R"({"GetProcessInfoByPidRequest":{"HostName":"h"}})");
  EXPECT_FALSE(missing);
}

TEST(Solvane, ExpiredFilesAreLoggedOnceAndDropped) {
  auto& cap = LogCapture::get();
  cap.take();
  Solvane s;
  SolvaneFile f{"C:\\x.exe", {"", std::string(40, 'a')}};
  SolvaneFile forever{"/bin/keep", {"", std::string(40, 'b')}};
  EXPECT_EQ(*s.add_file(f, std::nullopt, Duration{600, 0}), "if `ttl` is specified, `event_time` must be specified too");
  ASSERT_FALSE(s.add_file(f, SystemTime{1000, 0}, Duration{600, 0}));
  ASSERT_FALSE(s.add_file(forever, std::nullopt, std::nullopt));
  s.update({1600, 0});
  EXPECT_EQ(s.files.size(), 2u);
  EXPECT_EQ(cap.take().find("did not receive"), std::string::npos);
  s.update({1600, 1});
  s.update({1600, 1});
  EXPECT_EQ(s.files.size(), 1u);
  std::string log = cap.take();
  std::string line = "Solvane file C:\\x.exe did not receive verdict from ZORAL";
  ASSERT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos);
}

TEST(HostContext, WrittenAfterABatchReadsBackEqual) {
  HostContext ctx = HostContext::default_for_platform(HostPlatformType::Linux);
  ctx.schema_version = "c7368e1e10c7504431ce1dc759e3bfa0a5be6908";
  ctx.generic().set_machine_id("m1");
  ctx.generic().set_cert_name("cert");
  pb::Process sh = agent_process("sh-uid", 300, "init-uid", "/usr/bin/bash");
  pb::Process curl = agent_process("curl-uid", 301, "sh-uid", "/usr/bin/curl");
  pb::Event env;
  env.set_event_id("env-1");
  *env.mutable_process() = curl;
  env.mutable_data()->mutable_process_env_set()->set_name("LD_PRELOAD");
  env.mutable_data()->mutable_process_env_set()->set_value("/tmp/x.so");
  ctx.update({1700000000, 0});
  for (const pb::Event& e : {exec_event(sh, curl, 300), env,
                             connect_event(curl, "10.0.0.5", 51514, "203.0.113.9", 443, 1), exit_event(curl)})
    run_helpers(ctx, engine_event(e, 1700000010));
  auto& l = *ctx.generic().linux_part();
  l.domains.add("203.0.113.9", "example.org", true, {1700000010, 0});
  l.solvane.add_file({"/tmp/x.so", {"", std::string(40, 'c')}}, SystemTime{1700000010, 0}, Duration{600, 0});
  ctx.processed_at = SystemTime{1700000020, 5};
  ctx.on_before_dump();

  std::string text = ctx.to_json();
  auto back = HostContext::from_json(text);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_TRUE(sz::equals(back->inner, ctx.inner));
  EXPECT_EQ(back->schema_version, ctx.schema_version);
  const auto& bl = *back->generic().linux_part();
  EXPECT_EQ(bl.processes.find("curl-uid")->environment->at("LD_PRELOAD"), "/tmp/x.so");
  EXPECT_FALSE(bl.processes.find("curl-uid")->alive);
  EXPECT_EQ(*bl.processes.pid_index().at(301), "curl-uid");  // rebuilt after reading
  EXPECT_EQ(bl.connections.connections.size(), 1u);
  EXPECT_EQ(bl.processes.find("curl-uid")->tags->count("conn_out"), 1u);
  // The helpers store their own values; the empty tables are empty objects.
  EXPECT_NE(text.find(R"("plugins":{"helpers":{"plugins":{"delayed":{)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"(},"monitors":{},"signatures":{},"scoring":{},"reporting":{}})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("created_at":{"secs_since_epoch":1700000000,"nanos_since_epoch":0})"), std::string::npos);
}

TEST(MachineTables, HostnameConflicts) {
  DupMachineId d;
  d.record("m", "a");
  d.record("m", "b");
  d.record("m", "c");
  d.record("n", "a");
  d.record("", "x");
  auto s = d.snapshot();
  EXPECT_EQ(s.first_hostname_by_machine_id.at("m"), "a");
  EXPECT_EQ(s.hostnames_by_machine_id.at("m"), (std::unordered_set<std::string>{"a", "b"}));
  EXPECT_FALSE(s.first_hostname_by_machine_id.count("n"));
  EXPECT_EQ(s.conflicting_hostnames, (std::unordered_set<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace zoral::context
