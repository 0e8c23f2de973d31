#include <gtest/gtest.h>

#include <deque>

#include "core/context/helpers.h"
#include "core/context/plugin_host_impl.h"
#include "core/context/test_support.h"
#include "core/plugin/process.h"

namespace zoral::context {
namespace {

using namespace testing;
using Log = std::vector<std::string>;
using plugins::PluginHost;
using plugins::TriggerReason;
using types::events::Event;
namespace delay = types::events::delay;

constexpr std::int64_t kT0 = 1700000000;

// Hands out, per batch, the next list of events of its feed, with a batch time.
struct FeedMonitor : plugins::Monitor {
  std::deque<std::pair<std::vector<Event>, SystemTime>>* feed;
  explicit FeedMonitor(std::deque<std::pair<std::vector<Event>, SystemTime>>* f) : feed(f) {}
  std::string_view name() const override { return "lin,proto"; }
  std::string_view type_name() const override { return "FeedMonitor"; }
  std::size_t object_size() const override { return sizeof(*this); }
  Result<plugins::ParsedBatch> parse_events(PluginHost&, const plugins::Batch&, bool, bool,
                                            const plugins::PluginsLiveConfig&) override {
    plugins::ParsedBatch pb;
    if (feed->empty()) return pb;
    pb.events = std::move(feed->front().first);
    pb.batch_time = feed->front().second;
    pb.raw_events_count = pb.events.size();
    feed->pop_front();
    return pb;
  }
};

struct TestSignature : plugins::Signature {
  std::string n;
  Log* log;
  TestSignature(std::string name, Log* l) : n(std::move(name)), log(l) {}
  std::string_view name() const override { return n; }
  std::string_view type_name() const override { return "TestSignature"; }
  std::size_t object_size() const override { return sizeof(*this); }
  types::LazyString description(const MarkList&) const override { return types::LazyString::new_(n); }
  std::string_view uuid() const override { return "9ea93946-99cc-11ee-aa09-080027990900"; }
  void note(const Event& e, const TriggerReason& t) const { log->push_back(n + " " + e.meta.id + " " + t.debug()); }
};

const pb::Event* agent_of(const Event& e) {
  const auto* p = std::get_if<types::events::kProtoKind>(&e.e.v);
  return p ? p->event : nullptr;
}

// Marks every start of a program named curl.
struct CurlMarker : TestSignature {
  explicit CurlMarker(Log* l) : TestSignature("curl_marker", l) {}
  bool on_linux_event(PluginHost& host, LinuxHostContextFields&, const Event& e, const TriggerReason& t) override {
    const pb::Event* a = agent_of(e);
    if (!a || !a->data().has_process_exec()) return false;
    if (!a->data().process_exec().target().image().file().path().ends_with("/curl")) return false;
    note(e, t);
    insert_default_mark(host, marks::Mark::new_(e));
    return true;
  }
};

// Holds every connection until its process's child is known; notes every event it is handed.
struct ChildWaiter : TestSignature {
  explicit ChildWaiter(Log* l) : TestSignature("child_waiter", l) {}
  bool on_linux_event(PluginHost&, LinuxHostContextFields& part, const Event& e, const TriggerReason& t) override {
    note(e, t);
    const pb::Event* a = agent_of(e);
    if (t.kind != TriggerReason::Kind::Normal || !a || !a->data().has_network_connection_established()) return true;
    delayed::Delayed& table = part.delayed.value;
    auto& wait = table.pending[types::events::reason(delay::AwaitForProcess{"child-uid"})];
    wait.validity = Validity::finite_for(e.meta.time, {60, 0});
    delayed::DelayedEventEnum held;
    held.value.event = e;
    held.value.signatures.insert({{n, true}, Validity::finite_for(e.meta.time, {30, 0})});
    wait.value.insert_or_assign(n, std::move(held));
    ++table.pending_counter[n];
    return true;
  }
};

// A verdict while curl_marker has active marks.
struct MarksScoring : plugins::Scoring {
  std::string_view name() const override { return "simple"; }
  std::string_view type_name() const override { return "MarksScoring"; }
  std::size_t object_size() const override { return sizeof(*this); }
  std::optional<report::ScoringReport> score(const PluginHost& host,
                                             const std::vector<const plugins::SignatureTable*>&) override {
    report::ScoringReport r;
    r.name = "simple";
    r.consider = true;
    r.verdict = !host.active_marks("curl_marker").empty();
    return r;
  }
};

struct KeptReports : plugins::Reporting {
  std::vector<report::Report>* kept;
  explicit KeptReports(std::vector<report::Report>* k) : kept(k) {}
  std::string_view name() const override { return "file"; }
  std::string_view type_name() const override { return "KeptReports"; }
  std::size_t object_size() const override { return sizeof(*this); }
  Result<void> on_report(const report::Report& r) override {
    kept->push_back(r);
    return {};
  }
};

struct Harness {
  Log log;
  std::deque<std::pair<std::vector<Event>, SystemTime>> feed;
  std::vector<report::Report> reports;
  ContextReportBuilder builder;

  // What the engine's loader does for this test: every table filled afresh.
  void load(PluginHost& host) {
    host.monitors().add(std::make_unique<FeedMonitor>(&feed));
    for (std::string_view type : kLinuxHelpers) host.helpers().add(make_linux_helper(type));
    host.signatures().add(std::make_unique<CurlMarker>(&log));
    host.signatures().add(std::make_unique<ChildWaiter>(&log));
    host.scoring().add(std::make_unique<MarksScoring>());
    host.reporting().add(std::make_unique<KeptReports>(&reports));
  }
  plugins::ProcessedBatch run(HostContext& ctx, std::vector<Event> events, SystemTime batch_time) {
    feed.emplace_back(std::move(events), batch_time);
    ContextPluginHost host(ctx);
    auto out = plugins::process(host, plugins::Batch::from_proto_event("lin_proto", "cert", "m1", {}), false, true,
                                false, {}, {nullptr, nullptr, nullptr, &builder});
    EXPECT_EQ(out.index(), 2u);
    return out.index() == 2 ? std::get<plugins::ProcessedBatch>(std::move(out)) : plugins::ProcessedBatch{};
  }
};

// A ProcessCreated event of the engine's own kind, as the monitor makes it for a new process.
Event process_created(std::string id, std::string uid, std::uint64_t pid, std::int64_t secs) {
  sz::Value process = sz::Value::object();
  process.set("unique_id", sz::Value::string(uid));
  process.set("id", sz::Value::unsigned_(pid));
  types::events::KindPayload<26>::type body;
  body.value.set("process", std::move(process));
  Event e;
  e.meta.id = std::move(id);
  e.meta.machine_id = "m1";
  e.meta.time = {secs, 0};
  e.e = types::events::Events::make<26>(std::move(body));
  return e;
}

TEST(ContextBatch, HelpersMarksAndHeldEventsLiveInTheRealTablesAndSurviveTheStoredForm) {
  Harness h;
  HostContext ctx = HostContext::default_for_platform(HostPlatformType::Linux);
  ctx.schema_version = "test-schema";
  {
    ContextPluginHost host(ctx);
    h.load(host);
  }
  pb::Process sh = agent_process("sh-uid", 300, "init-uid", "/usr/bin/bash");
  pb::Process curl = agent_process("curl-uid", 301, "sh-uid", "/usr/bin/curl");
  pb::Event exec = exec_event(sh, curl, 300);
  exec.set_event_id("exec-curl");
  pb::Event conn = connect_event(curl, "10.0.0.5", 51514, "203.0.113.9", 443, 1);

  auto first = h.run(ctx, {engine_event(exec, kT0 + 10), engine_event(conn, kT0 + 11)}, {kT0, 0});
  EXPECT_EQ(first.events_count, 2u);
  EXPECT_EQ(h.log, (Log{"child_waiter exec-curl Normal", "curl_marker exec-curl Normal",
                        "child_waiter conn-curl-uid Normal"}));

  const LinuxHostContextFields& l = *ctx.generic().linux_part();
  // The helpers kept the tables before the signatures saw the events.
  ASSERT_TRUE(l.processes.find("curl-uid"));
  EXPECT_EQ(l.groups.get_group_id_by_process("curl-uid"), 300u);
  EXPECT_EQ(l.connections.connections.size(), 1u);
  EXPECT_EQ(l.info.machine_id, "m1");
  EXPECT_EQ(l.info.cert_name, "cert");
  // The mark went through the defaults into the marks table, bound to its process and group;
  // the report outside test mode moved it to history.
  ASSERT_EQ(h.reports.size(), 1u);
  ASSERT_TRUE(h.reports[0].linux_report());
  EXPECT_TRUE(h.reports[0].info().verdict);
  EXPECT_EQ(h.reports[0].info().machine_id, "m1");
  EXPECT_EQ(h.reports[0].linux_report()->signatures.size(), 1u);
  EXPECT_FALSE(h.reports[0].linux_report()->processes.empty());
  ASSERT_EQ(first.new_marks.size(), 1u);
  EXPECT_EQ(first.new_marks[0].Name, "curl_marker");
  EXPECT_EQ(first.new_marks[0].MachineId, "m1");
  EXPECT_FALSE(l.marks.active.count("curl_marker"));
  ASSERT_EQ(l.marks.history.at("curl_marker").size(), 1u);
  const marks::Mark& mark = *l.marks.history.at("curl_marker")[0].value;
  ASSERT_TRUE(mark.process);
  const auto* bound = std::get_if<1>(&mark.process->v);
  ASSERT_TRUE(bound);
  EXPECT_EQ(bound->value.unique_id, "curl-uid");
  EXPECT_EQ(mark.group_id, 300u);
  EXPECT_EQ(mark.host_timestamp, (SystemTime{kT0, 0}));  // the host clock of the upkeep
  EXPECT_EQ(l.marks.history_by_group.at(300).at("curl_marker").size(), 1u);
  // The connection waits in the delayed table for the child process.
  ASSERT_EQ(l.delayed.value.pending.size(), 1u);
  EXPECT_EQ(l.delayed.value.pending_counter.at("child_waiter"), 1u);

  ctx.on_before_dump();
  std::string text = ctx.to_json();
  EXPECT_NE(text.find(R"("marks":{"struct_version":"V12","history":{"curl_marker":[)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("delayed":{"V2":{"pending":[[{"AwaitForProcess":{"process_unique_id":"child-uid"}})"),
            std::string::npos) << text;
  EXPECT_NE(text.find(R"("plugins":{"helpers":{"plugins":{"delayed":{)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("signatures":{"plugins":{"child_waiter":null,"curl_marker":null}})"), std::string::npos)
      << text;

  auto back = HostContext::from_json(text);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_TRUE(sz::equals(back->inner, ctx.inner));
  const LinuxHostContextFields& bl = *back->generic().linux_part();
  EXPECT_EQ(bl.marks.history_by_group.at(300).at("curl_marker").size(), 1u);  // rebuilt after reading
  EXPECT_EQ(back->stored_plugins.at("helpers").size(), 8u);
  {
    ContextPluginHost host(*back);
    h.load(host);
  }
  back->restore_plugin_states();
  EXPECT_TRUE(back->stored_plugins.empty());

  // The child turns up: the held connection reaches its signature before the event that freed it.
  h.log.clear();
  auto second = h.run(*back, {process_created("pc-child", "child-uid", 7, kT0 + 20)}, {kT0 + 15, 0});
  EXPECT_EQ(second.events_count, 1u);
  EXPECT_EQ(h.log, (Log{R"(child_waiter conn-curl-uid ResourceFound { resource: AwaitForProcess { process_unique_id: "child-uid" } })",
                        "child_waiter pc-child Normal"}));
  EXPECT_TRUE(bl.delayed.value.pending.empty());
  EXPECT_FALSE(bl.delayed.value.pending_counter.count("child_waiter"));
  EXPECT_TRUE(second.new_marks.empty());
  EXPECT_EQ(h.reports.size(), 1u);  // no verdict, no report
}

TEST(ContextBatch, ShutdownReleasesHeldEventsAndTestModeKeepsMarksActive) {
  Harness h;
  HostContext ctx = HostContext::default_for_platform(HostPlatformType::Linux);
  {
    ContextPluginHost host(ctx);
    h.load(host);
  }
  pb::Process curl = agent_process("curl-uid", 301, "sh-uid", "/usr/bin/curl");
  pb::Event shutdown;
  Event stop;
  stop.meta.id = "stop";
  stop.meta.machine_id = "m1";
  stop.meta.time = {kT0 + 12, 0};
  stop.e = types::events::Events::make<39>(types::events::KindPayload<39>::type{});
  h.feed.emplace_back(std::vector<Event>{engine_event(exec_event(agent_process("sh-uid", 300), curl, 300), kT0 + 10),
                                         engine_event(connect_event(curl, "10.0.0.5", 51514, "203.0.113.9", 443, 1),
                                                      kT0 + 11),
                                         stop},
                      SystemTime{kT0, 0});
  ContextPluginHost host(ctx);
  auto out = plugins::process(host, plugins::Batch::from_proto_event("lin_proto", "cert", "m1", {}), true, false,
                              false, {}, {nullptr, nullptr, nullptr, &h.builder});
  ASSERT_EQ(out.index(), 2u);
  EXPECT_TRUE(std::get<plugins::ProcessedBatch>(out).host_shutdown);
  EXPECT_EQ(h.log.back(), "child_waiter conn-curl-uid HostShutdown");
  const LinuxHostContextFields& l = *ctx.generic().linux_part();
  EXPECT_TRUE(l.delayed.value.pending.empty());
  EXPECT_TRUE(l.delayed.value.pending_counter.empty());
  EXPECT_EQ(l.marks.active.at("curl_marker").size(), 1u);  // test mode ages nothing
  EXPECT_EQ(h.reports.size(), 2u);                         // the host report and the user-Sigma one
}

// A signature that keeps a record between batches.
struct Stateful : TestSignature {
  std::string seen = "fresh";
  bool refuses = false;
  Stateful(std::string name, Log* l, bool r = false) : TestSignature(std::move(name), l), refuses(r) {}
  serde::Value serialize_erased() const override {
    serde::Value v = serde::Value::object();
    v.set("seen", serde::Value::string(seen));
    return v;
  }
  Result<void> load_state(serde::Value v) override {
    const serde::Value* s = v.kind == serde::Kind::Object ? v.find("seen") : nullptr;
    if (refuses || !s) return Error::msg("missing field `seen`");
    seen = s->s;
    return {};
  }
  std::optional<serde::Value> state_schema() const override {
    auto doc = sz::parse_json(
        R"({"$ref":"#/definitions/SeenState","definitions":{"SeenState":{"type":"object","required":["seen"]}}})");
    return std::move(*doc);
  }
};

TEST(ContextPlugins, StoredStatesReachThePluginsOfTheSameTableAfterTheLoader) {
  auto& cap = LogCapture::get();
  cap.take();
  Log log;
  HostContext ctx = HostContext::default_for_platform(HostPlatformType::Linux);
  ctx.schema_version = "test-schema";
  auto make = [&](HostContext& c) {
    c.plugins.signatures.add(std::make_unique<Stateful>("a_sig", &log));
    c.plugins.signatures.add(std::make_unique<Stateful>("b_sig", &log, true));
    c.plugins.signatures.add(std::make_unique<Stateful>("c_sig", &log));
    c.plugins.signatures.add(std::make_unique<Stateful>("d_sig", &log));
    load_linux_helpers(c);
  };
  make(ctx);
  static_cast<Stateful*>(ctx.plugins.signatures.find("a_sig"))->seen = "a";
  static_cast<Stateful*>(ctx.plugins.signatures.find("b_sig"))->seen = "b";
  static_cast<Stateful*>(ctx.plugins.signatures.find("c_sig"))->seen = "c";
  std::string text = ctx.to_json();
  // d_sig stored null, a stored entry for a plugin that is gone, and a helper's name under
  // signatures: none of them reaches anything.
  auto replace = [&](std::string from, std::string to) { text.replace(text.find(from), from.size(), to); };
  replace(R"("d_sig":{"seen":"fresh"})", R"("d_sig":null,"gone_sig":{"seen":"x"},"info_lin":{"seen":"y"})");

  auto back = HostContext::from_json(text);
  ASSERT_TRUE(back) << back.error().to_string();
  make(*back);
  static_cast<Stateful*>(back->plugins.signatures.find("d_sig"))->seen = "loader";
  back->restore_plugin_states();
  auto seen = [&](std::string_view n) { return static_cast<Stateful*>(back->plugins.signatures.find(n))->seen; };
  EXPECT_EQ(seen("a_sig"), "a");
  EXPECT_EQ(seen("b_sig"), "fresh");  // refused: keeps what the loader gave it
  EXPECT_EQ(seen("c_sig"), "c");      // the next one is still restored
  EXPECT_EQ(seen("d_sig"), "loader");
  std::string logged = cap.take();
  EXPECT_NE(logged.find("Error while loading plugin: b_sig: missing field `seen`"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("gone_sig"), std::string::npos);
  EXPECT_EQ(logged.find("Error while loading plugin: a_sig"), std::string::npos);

  // The state schema's own definitions join the document's.
  sz::Value schema = back->root_json_schema();
  const sz::Value* sigs = schema.find("properties")->find("plugins")->find("properties")->find("signatures");
  EXPECT_EQ(sz::to_json(*sigs->find("properties")->find("a_sig")), R"({"$ref":"#/definitions/SeenState"})");
  EXPECT_EQ(sigs->find("required")->items.size(), 4u);
  EXPECT_TRUE(schema.find("definitions")->find("SeenState"));
  EXPECT_EQ(sz::to_json(*schema.find("properties")->find("plugins")->find("properties")->find("helpers")),
            R"({"type":"object"})");

  back->on_before_dump();
  const auto& inner = back->sizes.plugins_inner.at("signatures");
  EXPECT_EQ(inner.size(), 4u);
  std::uint64_t sum = 0;
  for (const auto& [name, size] : inner) sum += size;
  EXPECT_GE(back->sizes.plugins.at("signatures"), sum);
  EXPECT_EQ(back->sizes.plugins_inner.at("helpers").size(), 8u);
  EXPECT_EQ(back->mitre_support().size(), 4u);
}

}  // namespace
}  // namespace zoral::context
