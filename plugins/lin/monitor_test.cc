#include "plugins/lin/monitor.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <limits>
#include <mutex>

#include "core/logging/dispatcher.h"
#include "core/plugin/dispatch.h"
#include "core/plugin/plugin_host.h"
#include "core/plugin/testing/stub_host.h"
#include "core/serde/codec.h"
#include "protos/debug_text.h"
#include "qor/xdr/endpoint/endpoint.pb.h"

namespace zoral::plugins::lin {
namespace {

namespace ev = types::events;
namespace pb = ::qor::xdr::endpoint;

// ---- log capture: every line the process logs, at every level ----------------------------

struct MemorySink : logging::Sink {
  std::mutex* mu;
  std::string* text;
  MemorySink(std::mutex* m, std::string* t) : mu(m), text(t) {}
  void write(std::string_view data) override {
    std::lock_guard lock(*mu);
    text->append(data);
  }
};

class Captured {
 public:
  static Captured& get() {
    static Captured* c = new Captured();
    return *c;
  }
  // What was logged since the last call, once the writer has written it.
  std::string take() {
    writer_->flush(std::chrono::seconds(10));
    std::lock_guard lock(mu_);
    return std::exchange(text_, {});
  }

 private:
  Captured() {
    writer_ = std::make_shared<logging::NonBlockingWriter>(std::make_unique<MemorySink>(&mu_, &text_));
    auto d = std::make_unique<logging::Dispatcher>();
    d->layers.emplace_back(logging::Layer::Format::Text, logging::Level::Trace, writer_);
    d->max = logging::Level::Trace;
    logging::install_dispatcher(std::move(d));
  }
  std::mutex mu_;
  std::string text_;
  std::shared_ptr<logging::NonBlockingWriter> writer_;
};

// Text lines end with "<LEVEL> <message>\n" after the time stamp.
bool logged(const std::string& lines, std::string_view level, std::string_view message) {
  return lines.find(std::string(level) + " " + std::string(message) + "\n") != std::string::npos;
}

// ---- test adapters ------------------------------------------------------------------------

struct TestAdapter : Adapter {
  std::string n;
  std::vector<std::string> seen;       // ids of the events given to adapt_event
  std::vector<std::string> loaded;     // stored states handed to load_state, as JSON
  std::vector<SystemTime> updates;
  std::vector<Event> to_add;
  bool fail_adapt = false;
  bool fail_load = false;
  std::optional<serde::Value> schema;

  explicit TestAdapter(std::string name) : n(std::move(name)) {}
  std::string_view name() const override { return n; }
  std::string_view type_name() const override { return "TestAdapter"; }
  std::size_t object_size() const override { return sizeof(*this); }
  std::size_t heap_size() const override { return 1000; }
  serde::Value serialize_erased() const override {
    serde::Value v = serde::Value::object();
    v.set("n", serde::Value::string(n));
    return v;
  }
  void update(SystemTime now) override { updates.push_back(now); }
  Result<void> load_state(serde::Value value) override {
    loaded.push_back(serde::to_json(value));
    if (fail_load) return Error::msg("cannot load");
    return {};
  }
  std::optional<serde::Value> state_schema() const override { return schema; }
  Result<std::vector<Event>> adapt_event(const Event& event) override {
    seen.push_back(event.meta.id);
    if (fail_adapt) return Error::msg("boom");
    return to_add;
  }
};

// ---- helpers ----------------------------------------------------------------------------

pb::Event sample_event(std::string id = "ev-1") {
  pb::Event e;
  e.set_event_id(std::move(id));
  e.mutable_time()->set_seconds(1'700'000'000);
  e.mutable_time()->set_nanos(250);
  e.mutable_host()->set_name("web-1");
  e.mutable_host()->set_machine_id("m1");
  e.mutable_process()->set_process_uuid("p-1");
  e.set_cert_name("cert");
  return e;
}

Batch batch_of(pb::Event e, std::string monitor = "lin_proto") {
  return Batch::from_proto_event(std::move(monitor), "cert", "m1", std::move(e));
}

std::string openssl_base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string raw_of(const Event& e) {
  return e.external_event.value && e.external_event.value->kind == serde::Kind::String ? e.external_event.value->s
                                                                                       : "<none>";
}

class LinMonitor : public ::testing::Test {
 protected:
  void SetUp() override { Captured::get().take(); }
  Result<ParsedBatch> parse(const Batch& batch, const PluginsLiveConfig& live = {}) {
    return monitor.parse_events(host, batch, false, false, live);
  }
  testing::StubHost host;
  Monitor monitor;
};

// ---- refusals ---------------------------------------------------------------------------

TEST_F(LinMonitor, RefusesHostsOfOtherPlatforms) {
  struct Case { Platform platform; std::string_view got; };
  for (const Case& c : {Case{Platform::Windows, "Windows"}, Case{Platform::Macos, "Macos"}}) {
    host.set_platform(c.platform);
    EXPECT_FALSE(parse(batch_of(sample_event())).ok()) << c.got;
    std::string lines = Captured::get().take();
    EXPECT_TRUE(logged(lines, "ERROR",
                       "[machine_id: m1] Error in events deserialization: wrong platform, expected: Linux, got: " +
                           std::string(c.got)))
        << lines;
  }
}

TEST_F(LinMonitor, RefusesEveryOtherBatchMonitorName) {
  for (std::string_view name : {"ep_proto", "mac_proto", "lin_proto2", "lin_proto_1", "LIN_PROTO", "Lin_proto",
                                "lin_proto ", " lin_proto", "lin_fake", "lin", "lin,proto", ""}) {
    EXPECT_FALSE(parse(batch_of(sample_event(), std::string(name))).ok()) << name;
    std::string lines = Captured::get().take();
    EXPECT_TRUE(logged(lines, "ERROR",
                       "[machine_id: m1] Error in events deserialization: wrong batch monitor, expected: lin_proto, "
                       "got: " + std::string(name)))
        << "'" << name << "': " << lines;
  }
}

TEST_F(LinMonitor, RefusesATextBatchUnderTheProtobufName) {
  EXPECT_FALSE(parse(Batch::from_string("1 lin_proto cert m1 []")).ok());
  EXPECT_NE(Captured::get().take().find("ERROR [machine_id: m1] Error in events deserialization"), std::string::npos);
}

// ---- the converted event ------------------------------------------------------------------

TEST_F(LinMonitor, MakesOneProtoEventFromTheAgentEvent) {
  pb::Event agent = sample_event();
  auto parsed = parse(batch_of(agent));
  ASSERT_TRUE(parsed.ok()) << parsed.error().to_string();
  EXPECT_EQ(parsed->raw_events_count, 1u);
  EXPECT_TRUE(parsed->user_rule_events.empty());
  EXPECT_TRUE(parsed->adapter_times.empty());
  ASSERT_TRUE(parsed->batch_time.has_value());
  EXPECT_EQ(*parsed->batch_time, (SystemTime{1'700'000'000, 250}));
  ASSERT_EQ(parsed->events.size(), 1u);

  const Event& e = parsed->events[0];
  EXPECT_EQ(e.e.kind().value, ev::kProtoKind);
  const auto& payload = std::get<ev::kProtoKind>(e.e.v);
  EXPECT_EQ(payload.event->SerializeAsString(), agent.SerializeAsString());
  EXPECT_EQ(serde::to_json(serde::to_value(e.meta)), serde::to_json(serde::to_value(ev::Meta::from_proto(agent))));
  EXPECT_EQ(raw_of(e), "grpc:" + openssl_base64(agent.SerializeAsString()));
}

TEST_F(LinMonitor, SourceTextIsBase64OfTheWireEncoding) {
  // Ids of three lengths give encodings of every length modulo 3, so every padding form.
  std::set<std::size_t> remainders;
  for (std::string id : {"a", "ab", "abc", "abcd"}) {
    pb::Event agent;
    agent.set_event_id(id);
    std::string wire = agent.SerializeAsString();
    remainders.insert(wire.size() % 3);
    auto parsed = parse(batch_of(agent));
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(raw_of(parsed->events[0]), "grpc:" + openssl_base64(wire)) << id;
  }
  EXPECT_EQ(remainders.size(), 3u);

  auto empty = parse(batch_of(pb::Event{}));
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(raw_of(empty->events[0]), "grpc:");
}

TEST_F(LinMonitor, BatchTimeFallsBackToNowWithoutAUsableTime) {
  pb::Event untimed = sample_event();
  untimed.clear_time();
  pb::Event unconvertible = sample_event();
  unconvertible.mutable_time()->set_seconds(std::numeric_limits<std::int64_t>::min());
  for (const pb::Event& agent : {untimed, unconvertible}) {
    SystemTime before = SystemTime::now();
    auto parsed = parse(batch_of(agent));
    SystemTime after = SystemTime::now();
    ASSERT_TRUE(parsed.ok());
    ASSERT_TRUE(parsed->batch_time.has_value());
    EXPECT_GE(*parsed->batch_time, before);
    EXPECT_LE(*parsed->batch_time, after);
  }
}

TEST_F(LinMonitor, LogsTheAgentEventAtTraceLevel) {
  pb::Event agent = sample_event();
  ASSERT_TRUE(parse(batch_of(agent)).ok());
  std::string lines = Captured::get().take();
  EXPECT_TRUE(logged(lines, "TRACE", protos::debug_text(agent))) << lines;
}

// ---- adapters -----------------------------------------------------------------------------

TEST_F(LinMonitor, AdaptersAddEventsCarryingTheBatchSourceText) {
  auto adds = std::make_unique<TestAdapter>("adds");
  for (std::string id : {"extra-1", "extra-2"}) {
    Event extra;
    extra.meta.id = id;
    extra.external_event.value = serde::Value::string("stale");
    adds->to_add.push_back(extra);
  }
  auto fails = std::make_unique<TestAdapter>("fails");
  fails->fail_adapt = true;
  auto off = std::make_unique<TestAdapter>("off");
  auto watch = std::make_unique<TestAdapter>("watch");
  TestAdapter* adds_p = adds.get();
  TestAdapter* fails_p = fails.get();
  TestAdapter* off_p = off.get();
  TestAdapter* watch_p = watch.get();
  for (auto* a : {&adds, &fails, &off, &watch}) monitor.add_adapter(std::move(*a));

  PluginsLiveConfig live;
  live.disabled_adapters = {"off", "Watch"};  // exact names only
  pb::Event agent = sample_event();
  auto parsed = parse(batch_of(agent), live);
  ASSERT_TRUE(parsed.ok());

  const std::string raw = "grpc:" + openssl_base64(agent.SerializeAsString());
  ASSERT_EQ(parsed->events.size(), 3u);
  EXPECT_EQ(parsed->events[0].meta.id, "ev-1");
  EXPECT_EQ(parsed->events[0].e.kind().value, ev::kProtoKind);
  std::set<std::string> added;
  for (std::size_t i = 1; i < parsed->events.size(); ++i) {
    added.insert(parsed->events[i].meta.id);
    EXPECT_EQ(raw_of(parsed->events[i]), raw) << parsed->events[i].meta.id;
  }
  EXPECT_EQ(added, (std::set<std::string>{"extra-1", "extra-2"}));
  EXPECT_EQ(parsed->raw_events_count, 1u);

  // Only the converted event is offered, once, to each enabled adapter.
  EXPECT_EQ(adds_p->seen, std::vector<std::string>{"ev-1"});
  EXPECT_EQ(fails_p->seen, std::vector<std::string>{"ev-1"});
  EXPECT_EQ(watch_p->seen, std::vector<std::string>{"ev-1"});
  EXPECT_TRUE(off_p->seen.empty());

  std::string lines = Captured::get().take();
  EXPECT_NE(lines.find("ERROR Error in adapter: Error(Msg(\"boom\")"), std::string::npos) << lines;
}

TEST_F(LinMonitor, UpdateReachesEveryAdapter) {
  auto a = std::make_unique<TestAdapter>("a");
  auto b = std::make_unique<TestAdapter>("b");
  TestAdapter* ap = a.get();
  TestAdapter* bp = b.get();
  monitor.add_adapter(std::move(a));
  monitor.add_adapter(std::move(b));
  monitor.update(SystemTime{42, 7});
  EXPECT_EQ(ap->updates, std::vector<SystemTime>{(SystemTime{42, 7})});
  EXPECT_EQ(bp->updates, std::vector<SystemTime>{(SystemTime{42, 7})});
}

// ---- stored state, schema, settings ----------------------------------------------------------

TEST_F(LinMonitor, LoadStateHandsAdaptersTheirEntriesAndNeverFails) {
  struct Case { std::string_view json; std::vector<std::string> rec_loaded; bool bad_called; };
  for (const Case& c : std::initializer_list<Case>{
           {"5", {}, false},
           {R"("adapters")", {}, false},
           {"[]", {}, false},
           {"{}", {}, false},
           {R"({"other":{"rec":{}}})", {}, false},
           {R"({"adapters":5})", {}, false},
           {R"({"adapters":[{"rec":1}]})", {}, false},
           {R"({"adapters":{}})", {}, false},
           {R"({"adapters":{"rec":null}})", {}, false},
           {R"({"adapters":{"rec":{"a":1},"unknown":{"b":2}}})", {R"({"a":1})"}, false},
           {R"({"adapters":{"rec":[1,2],"bad":{}}})", {"[1,2]"}, true},
       }) {
    Monitor m;
    auto rec = std::make_unique<TestAdapter>("rec");
    auto bad = std::make_unique<TestAdapter>("bad");
    bad->fail_load = true;
    TestAdapter* rec_p = rec.get();
    TestAdapter* bad_p = bad.get();
    m.add_adapter(std::move(rec));
    m.add_adapter(std::move(bad));
    auto value = serde::parse_json(c.json);
    ASSERT_TRUE(static_cast<bool>(value)) << c.json;
    EXPECT_TRUE(m.load_state(std::move(*value)).ok()) << c.json;
    EXPECT_EQ(rec_p->loaded, c.rec_loaded) << c.json;
    EXPECT_EQ(!bad_p->loaded.empty(), c.bad_called) << c.json;
    std::string lines = Captured::get().take();
    EXPECT_EQ(logged(lines, "ERROR", "unable to load ctx for bad adapter"), c.bad_called) << c.json << lines;
  }
}

TEST_F(LinMonitor, StoredFormAndSchemaWithoutAdapters) {
  EXPECT_EQ(serde::to_json(monitor.serialize_erased()), R"({"adapters":{}})");
  auto stored = serde::parse_json(serde::to_json(monitor.serialize_erased()));
  ASSERT_TRUE(static_cast<bool>(stored));
  EXPECT_TRUE(monitor.load_state(std::move(*stored)).ok());
  auto schema = monitor.state_schema();
  ASSERT_TRUE(schema.has_value());
  EXPECT_EQ(serde::to_json(*schema), R"({"type":"object"})");
}

TEST_F(LinMonitor, StoredFormAndSchemaWithAdapters) {
  auto a = std::make_unique<TestAdapter>("a");
  a->schema = serde::type_schema("string");
  auto b = std::make_unique<TestAdapter>("b");
  b->schema = serde::Value::boolean(true);
  monitor.add_adapter(std::move(a));
  monitor.add_adapter(std::move(b));
  monitor.add_adapter(std::make_unique<TestAdapter>("c"));  // keeps no schema

  serde::Value stored = monitor.serialize_erased();
  serde::to_value_tree(stored);
  EXPECT_EQ(serde::to_json(stored), R"({"adapters":{"a":{"n":"a"},"b":{"n":"b"},"c":{"n":"c"}}})");
  auto schema = monitor.state_schema();
  ASSERT_TRUE(schema.has_value());
  EXPECT_EQ(serde::to_json(*schema),
            R"({"type":"object","required":["a","b"],"properties":{"a":{"type":"string"},"b":true}})");
}

TEST_F(LinMonitor, IdentitySettingsAndSize) {
  std::unique_ptr<plugins::Monitor> made = make_monitor();
  EXPECT_EQ(made->name(), "lin,proto");
  EXPECT_EQ(made->type_name(), "Monitor");
  EXPECT_NE(dynamic_cast<Monitor*>(made.get()), nullptr);
  EXPECT_EQ(made->debug(), "Monitor { adapters: {} }");
  auto settings = made->set_settings(serde::Value::object());
  ASSERT_FALSE(settings.ok());
  EXPECT_EQ(settings.error().to_string(), "settings for lin,proto were not set");

  std::size_t empty_size = monitor.deep_size_of();
  EXPECT_GE(empty_size, sizeof(Monitor));
  monitor.add_adapter(std::make_unique<TestAdapter>("a"));
  EXPECT_GE(monitor.deep_size_of(), empty_size + sizeof(TestAdapter) + 1000);
  EXPECT_EQ(monitor.debug(), R"(Monitor { adapters: {"a": TestAdapter} })");
}

// ---- through the monitor dispatcher ---------------------------------------------------------

TEST_F(LinMonitor, DispatcherFallsThroughWhenTheMonitorRefuses) {
  host.monitors().add(make_monitor());
  struct Case { Platform platform; std::string monitor; std::string error; };
  for (const Case& c : std::initializer_list<Case>{
           {Platform::Linux, "lin_proto", ""},
           {Platform::Linux, "lin_proto_x", "[machine_id: m1] Specified monitor lin_proto_x is not found"},
           {Platform::Windows, "lin_proto", "[machine_id: m1] Specified monitor lin_proto is not found"},
           {Platform::Linux, "lin_json", "[machine_id: m1] Incorrect monitor version: lin_json"},
       }) {
    host.set_platform(c.platform);
    auto parsed = plugins::parse_events(host, batch_of(sample_event(), c.monitor), false, {});
    if (c.error.empty()) {
      ASSERT_TRUE(parsed.ok()) << c.monitor;
      EXPECT_EQ(parsed->events.size(), 1u);
    } else {
      ASSERT_FALSE(parsed.ok()) << c.monitor;
      EXPECT_EQ(parsed.error().to_string(), c.error);
    }
  }
}

}  // namespace
}  // namespace zoral::plugins::lin
