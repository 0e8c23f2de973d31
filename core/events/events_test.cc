#include "core/events/events.h"

#include <gtest/gtest.h>

#include "qor/xdr/endpoint/endpoint.pb.h"

namespace zoral::types::events {
namespace {

using serde::from_json;
using serde::to_json;

TEST(EventKinds, FromStrIsExact) {
  struct Case { std::string_view text; int kind; };
  for (const Case& c : std::initializer_list<Case>{{"DirectoryCreated", 89}, {"Proto", 92}, {"Unknown", 93},
                                                    {"WmiQuery", 68}, {"AccountCreated", 0},
                                                    {"directory_created", -1}, {"WmiActivity", -1},
                                                    {"directorycreated", -1}, {" Proto", -1}, {"", -1}}) {
    auto k = EventsDiscriminants::from_str(c.text);
    EXPECT_EQ(k ? k->value : -1, c.kind) << c.text;
  }
}

TEST(EventKinds, SigmaViewUsesSnakeCaseKindFields) {
  using S = serde::Sigma<Events>;
  auto fields = S::export_fields();
  ASSERT_EQ(fields.size(), 93u);
  struct Case { std::string_view field; std::size_t ordinal; std::string_view type; std::string_view ns; };
  for (const Case& c : std::initializer_list<Case>{{"account_created", 0, "AccountCreated", "zoral::types::events"},
                                                    {"av_report", 69, "AVReport", "zoral::types::events"},
                                                    {"pc_start", 32, "PcStart", "zoral::types::events"},
                                                    {"wmi_query", 68, "WmiActivity", "zoral::types::events"},
                                                    {"mutex_created", 22, "MutexCreated", "zoral::types::events"},
                                                    {"user_logon", 50, "UserLogon", "zoral::types::events"},
                                                    {"proto", 92, "Event", "protos::endpoint"}}) {
    auto it = fields.find(sigma::SigmaField{std::string(c.field)});
    ASSERT_NE(it, fields.end()) << c.field;
    EXPECT_EQ(it->first.offset, c.ordinal) << c.field;
    EXPECT_FALSE(it->first.is_optional);
    EXPECT_EQ(it->second.type_name, c.type);
    EXPECT_EQ(it->second.namespace_, std::string(c.ns));
  }
  sigma::SigmaSchema schema;
  S::extend_schema(schema);
  const auto* events = schema.find({std::string("zoral::types::events"), "Events", true});
  ASSERT_NE(events, nullptr);
  EXPECT_TRUE(schema.contains({std::string("zoral::types"), "File", false}));
  EXPECT_TRUE(schema.contains({std::string("protos::endpoint"), "Event", false}));
  std::size_t n = schema.size();
  S::extend_schema(schema);
  EXPECT_EQ(schema.size(), n);
}

TEST(EventKinds, LensChecksTheKindFirst) {
  FileCreated fc;
  fc.file.path = "/tmp/d";
  Events e = Events::make<11>(fc);
  auto at = [&](std::vector<std::size_t> p) { return serde::Sigma<Events>::runtime_value_by_offsets(e, p); };
  EXPECT_EQ(at({11, 0, 1}).as_string(), "/tmp/d");
  EXPECT_TRUE(at({8, 0, 1}).is_missing());
  EXPECT_TRUE(at({11}).is_missing());
  EXPECT_TRUE(at({}).is_missing());
  EXPECT_TRUE(at({93}).is_missing());
  EXPECT_EQ(e.kind().value, 11);
  Events unknown;
  EXPECT_TRUE(serde::Sigma<Events>::runtime_value_by_offsets(unknown, std::vector<std::size_t>{93}).is_missing());
}

TEST(Events, JsonForms) {
  struct Case { std::string_view text; std::string_view name; };
  for (const Case& c : std::initializer_list<Case>{
           {R"("Unknown")", "Unknown"},
           {R"({"WmiQuery":{"event_id":"e","query":"q"}})", "WmiActivity"},
           {R"({"FileContentChecked":{"hash":{},"content":{"DecodedString":"x"},"from_request":false}})", "FileContentChecked"},
           {R"({"ProcessExit":{"process_id":5,"exit_code":-1}})", "ProcessExit"},
           {R"({"Inject":{"source_process_unique_id":"a","target_process_unique_id":"b"}})", "Inject"},
           {R"({"MutexCreated":{"V2":{"mutex":{"name":"m"},"process_id":0}}})", "MutexCreated"},
       }) {
    auto e = from_json<Events>(c.text);
    ASSERT_TRUE(e) << c.text << ": " << e.error().message();
    EXPECT_EQ(to_json(*e), c.text);
    EXPECT_EQ(e->variant_name(), c.name);
  }
  auto bad = from_json<Events>(R"({"WmiActivity":{}})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message().substr(0, 30), "unknown variant `WmiActivity`,");
}

TEST(Events, MutexCreatedVersionsUpgrade) {
  for (std::string_view text : {R"({"MutexCreated":{"V1":{"mutex":{"name":"m"},"image_filename":"x"}}})",
                                R"({"MutexCreated":{"mutex":{"name":"m"},"image_filename":"x"}})",
                                R"({"MutexCreated":["?"]})"}) {
    auto e = from_json<Events>(text);
    if (text.find("?") != std::string_view::npos) {
      ASSERT_FALSE(e);
      EXPECT_EQ(e.error().message(), "invalid type: string \"?\", expected struct Mutex at line 1 column 20");
      continue;
    }
    ASSERT_TRUE(e) << e.error().message();
    EXPECT_EQ(to_json(*e), R"({"MutexCreated":{"V2":{"mutex":{"name":"m"},"image_filename":"x","process_id":0}}})");
    MutexCreated other{Mutex{"other-id", "m"}, std::nullopt, 7, "p"};
    EXPECT_TRUE(serde::equals(*e, Events::make<22>(MutexCreatedEnum{other})));
  }
}

TEST(Events, PayloadEquality) {
  Inject a{"1", "s", "t"}, b{"2", "s", "t"};
  EXPECT_TRUE(serde::equals(Events::make<19>(a), Events::make<19>(b)));
  EXPECT_FALSE(serde::equals(Events::make<19>(a), Events::make<20>(InjectRunpe{"1", "s", "t"})));
  FileWritten w1, w2;
  w1.file.path = w2.file.path = "/x";
  w1.bytes_written = 1;
  EXPECT_TRUE(serde::equals(Events::make<15>(w1), Events::make<15>(w2)));
  FileAttributesChanged f1, f2;
  f1.file.path = f2.file.path = "/x";
  EXPECT_TRUE(serde::equals(Events::make<8>(f1), Events::make<8>(f2)));
  f2.file.hash = Hash{};
  EXPECT_FALSE(serde::equals(Events::make<8>(f1), Events::make<8>(f2)));
}

TEST(Events, IocsAndProtoName) {
  auto e = from_json<Events>(R"({"DomainResolved":{"record":{"name":"evil.example"}}})");
  ASSERT_TRUE(e);
  auto iocs = e->iocs();
  ASSERT_EQ(iocs.size(), 1u);
  EXPECT_EQ(iocs.begin()->value, "evil.example");
  EXPECT_EQ(iocs.begin()->kind, ioc::Ioc::Kind::Domain);
  EXPECT_TRUE(from_json<Events>(R"({"NetworkConnection":{}})")->iocs().empty());
  ::qor::xdr::endpoint::Event pe;
  EXPECT_EQ(Events::make<92>(ProtoEvent(pe)).variant_name(), "Undefined Proto Message");
  pe.mutable_data()->mutable_process_create();
  EXPECT_EQ(Events::make<92>(ProtoEvent(pe)).variant_name(), "ProcessCreate");
}

TEST(Events, AgentEventIsSharedByCopiesAndReadBackFromItsJson) {
  ::qor::xdr::endpoint::Event pe;
  pe.set_event_id("E-1");
  pe.mutable_data()->mutable_process_exec()->mutable_target()->set_cmdline("/tmp/x \"quoted\"");
  const Events original = Events::make<92>(ProtoEvent(pe));
  const Events copy = original;
  const auto& a = std::get<92>(original.v);
  const auto& b = std::get<92>(copy.v);
  EXPECT_EQ(a.event, b.event);  // one message for every mark that keeps the event
  const std::string text = to_json(copy);
  EXPECT_NE(text.find(R"("event_id":"E-1")"), std::string::npos) << text;
  EXPECT_EQ(to_json(original), text);

  auto back = from_json<Events>(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(std::get<92>(back->v).event->SerializeAsString(), pe.SerializeAsString());
  EXPECT_EQ(to_json(*back), text);
}

TEST(Meta, FormsAndLens) {
  Meta m;
  std::string text = to_json(m);
  EXPECT_EQ(text.substr(0, 9), R"({"time":{)");
  ::qor::xdr::endpoint::Event pe;
  pe.set_event_id("id1");
  pe.mutable_time()->set_seconds(100);
  pe.mutable_time()->set_nanos(5);
  Meta a = Meta::from_proto(pe);
  EXPECT_EQ(to_json(a), R"({"id":"id1","time":{"secs_since_epoch":100,"nanos_since_epoch":0}})");
  pe.mutable_host()->set_name("h");
  pe.mutable_host()->set_machine_id("m");
  pe.mutable_host()->mutable_boot_time()->set_seconds(7);
  pe.mutable_process()->set_process_uuid("u");
  pe.mutable_process()->mutable_user()->set_name("root");
  pe.mutable_process()->mutable_image()->mutable_file()->set_path("/bin/sh");
  Meta b = Meta::from_proto(pe);
  EXPECT_EQ(to_json(b), R"({"id":"id1","hostname":"h","machine_id":"m","user_name":"root","process_unique_id":"u",)"
                        R"("time":{"secs_since_epoch":100,"nanos_since_epoch":0},"image_path":"/bin/sh","boot_time":7})");
  auto at = [&](const Meta& x, std::vector<std::size_t> p) { return serde::Sigma<Meta>::runtime_value_by_offsets(x, p); };
  EXPECT_TRUE(at(a, {2}).is_missing());
  EXPECT_EQ(at(b, {2}).as_string(), "m");
  EXPECT_TRUE(at(b, {0, 0}).is_missing());
  EXPECT_EQ(at(b, {10}).as_int(), 7);
  b.integrity_level = 1ull << 63;
  EXPECT_TRUE(at(b, {11}).is_missing());
  auto missing = from_json<Meta>("{}");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "missing field `time` at line 1 column 2");
}

TEST(Event, ExternalEventIsReadNeverWritten) {
  auto e = from_json<Event>(R"({"meta":{"time":{"secs_since_epoch":1,"nanos_since_epoch":0}},"e":"Unknown","external_event":{"a":1}})");
  ASSERT_TRUE(e) << e.error().message();
  ASSERT_TRUE(e->external_event.value);
  EXPECT_EQ(to_json(*e), R"({"meta":{"time":{"secs_since_epoch":1,"nanos_since_epoch":0}},"e":"Unknown"})");
}

TEST(Events, CatalogueSchema) {
  serde::Value doc = serde::root_schema_for<Events>();
  const serde::Value* any = doc.find("anyOf");
  ASSERT_NE(any, nullptr);
  ASSERT_EQ(any->items.size(), 93u);
  EXPECT_EQ(to_json(any->items[0]), R"({"enum":["Unknown"]})");
  EXPECT_EQ(to_json(any->items[69]), R"({"type":"object","required":["WmiQuery"],"properties":{"WmiQuery":{"$ref":"#/definitions/WmiActivity"}}})");
  EXPECT_EQ(to_json(any->items[23]), R"({"type":"object","required":["MutexCreated"],"properties":{"MutexCreated":{"$ref":"#/definitions/MutexCreatedEnum"}}})");
  EXPECT_EQ(to_json(*doc.find("title")), R"("Events")");
  const serde::Value* defs = doc.find("definitions");
  ASSERT_NE(defs, nullptr);
  EXPECT_EQ(defs->find("WmiQuery"), nullptr);
  EXPECT_NE(defs->find("UserLogonEnum"), nullptr);
  EXPECT_EQ(to_json(*defs->find("Inject")),
            R"({"type":"object","properties":{"event_id":{"type":"string"},"source_process_unique_id":{"type":"string"},)"
            R"("target_process_unique_id":{"type":"string"}}})");
}

TEST(Events, DebugForms) {
  EXPECT_EQ(serde::debug(Events::make<19>(Inject{"e", "s", "t"})),
            R"(Inject(Inject { event_id: "e", source_process_unique_id: "s", target_process_unique_id: "t" }))");
  EXPECT_EQ(serde::debug(Events{}), "Unknown");
  MutexCreatedEnum m;
  m.value.mutex.name = "n";
  EXPECT_EQ(serde::debug(m), R"(V2(MutexCreated { mutex: Mutex { event_id: "", name: "n" }, image_filename: None, process_id: 0, process_unique_id: None }))");
}

}  // namespace
}  // namespace zoral::types::events
