#include "protos/json_registry.h"

#include <google/protobuf/duration.pb.h>
#include <google/protobuf/empty.pb.h>
#include <google/protobuf/timestamp.pb.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "core/serde/json.h"
#include "protos/json_form.h"
#include "qor/xdr/endpoint/core.pb.h"
#include "qor/xdr/endpoint/endpoint.pb.h"

namespace zoral::protos {
namespace {

namespace pb = google::protobuf;
namespace ep = qor::xdr::endpoint;

const std::string kHost = "type.googleapis.com/qor.xdr.endpoint.Host";

pb::Any packed(const pb::Message& m) { return pack(*box_message(m)); }

TEST(JsonRegistry, IndexHoldsEveryTypeOnceInByteOrder) {
  const JsonReaderIndex& index = json_reader_index();
  EXPECT_EQ(index.names.size(), 224u);
  EXPECT_TRUE(std::is_sorted(index.names.begin(), index.names.end()));
  for (const auto& [name, entry] : index.by_name) EXPECT_NE(entry, nullptr) << name;
}

TEST(JsonRegistry, AnyWritesTheTaggedMessage) {
  ep::Host host;
  host.set_name("h");
  EXPECT_EQ(to_json(packed(host)),
            R"({"@type":")" + kHost + R"(","name":"h","machine_id":"","boot_time":null})");
  EXPECT_EQ(to_json(packed(pb::Empty())), R"({"@type":"type.googleapis.com/google.protobuf.Empty"})");
  pb::Timestamp t;
  EXPECT_EQ(to_json(packed(t)), R"({"@type":"type.googleapis.com/google.protobuf.Timestamp","value":"1970-01-01T00:00:00Z"})");
  pb::Duration d;
  d.set_seconds(90);
  d.set_nanos(5);
  EXPECT_EQ(to_json(packed(d)), R"({"@type":"type.googleapis.com/google.protobuf.Duration","seconds":90,"nanos":5})");
  pb::Any unknown;
  unknown.set_value("\x01\xff");
  EXPECT_EQ(to_json(unknown), R"({"@type":"","value":[1,255]})");
  pb::Any broken;
  broken.set_type_url(kHost);
  broken.set_value("\x0a\x05");
  EXPECT_EQ(to_json(broken), R"({"@type":")" + kHost + R"(","value":[10,5]})");
}

TEST(JsonRegistry, AnyReadsBackWhereverTheTagStands) {
  for (std::string_view text : {R"({"@type":"type.googleapis.com/qor.xdr.endpoint.Host","name":"h","machine_id":"m"})",
                                R"({"name":"h","machine_id":"m","@type":"type.googleapis.com/qor.xdr.endpoint.Host"})"}) {
    auto any = from_json<pb::Any>(text);
    ASSERT_TRUE(any) << any.error().message();
    EXPECT_EQ(any->type_url(), kHost);
    ep::Host host;
    ASSERT_TRUE(host.ParseFromString(any->value()));
    EXPECT_EQ(host.machine_id(), "m");
  }
  for (const pb::Message* m : std::initializer_list<const pb::Message*>{&pb::Timestamp::default_instance(),
                                                                          &pb::Duration::default_instance(),
                                                                          &pb::Empty::default_instance()}) {
    const pb::Any any = packed(*m);
    auto back = from_json<pb::Any>(to_json(any));
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->type_url(), any.type_url());
  }
}

TEST(JsonRegistry, Refusals) {
  struct Case {
    std::string_view text, starts;
  };
  for (const Case& c : std::initializer_list<Case>{
           {R"({"name":"h"})", "missing field `@type`"},
           {R"({"@type":"nope"})", "unknown variant `nope`, expected one of `type.googleapis.com/google.protobuf.Any`, "},
           {R"({"@type":""})", "unknown variant ``"},
           {R"({"@type":"type.googleapis.com/qor.xdr.endpoint.host","name":"h","machine_id":"m"})", "unknown variant"},
           {R"({"@type":"type.googleapis.com/qor.xdr.endpoint.Host","name":"h"})", "missing field `machine_id`"},
           {R"({"@type":"type.googleapis.com/google.protobuf.Timestamp","when":"x"})", "unknown field `when`, expected `value`"},
           {R"([])", "invalid type: sequence, expected a tagged MessageSerde object"},
           {R"({"@type":5})", "invalid type: integer `5`, expected a string"},
           {R"({"name":"h","@type":"type.googleapis.com/qor.xdr.endpoint.Host","machine_id":[]})",
            "invalid type: sequence, expected a string"},
       }) {
    auto r = from_json<pb::Any>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message().rfind(c.starts, 0), 0u) << r.error().message();
  }
}

// Entries before "@type" are set aside as buffered content and the message is read from
// there; with the tag first the message reads on in the JSON text itself.
TEST(JsonRegistry, EntriesBeforeTheTagAreReadAsBufferedContent) {
  struct Case {
    std::string_view text, error;
  };
  for (const Case& c : std::initializer_list<Case>{
           {R"({"@type":"type.googleapis.com/qor.xdr.endpoint.Host","name":null,"machine_id":"m"})",
            "invalid type: null, expected a string at line 1 column 64"},
           {R"({"name":null,"@type":"type.googleapis.com/qor.xdr.endpoint.Host","machine_id":"m"})",
            "invalid type: unit value, expected a string at line 1 column 82"},
           {R"({"@type":"type.googleapis.com/qor.xdr.endpoint.Event","host":["h","m",null,5]})",
            "trailing characters at line 1 column 76"},
           {R"({"host":["h","m",null,5],"@type":"type.googleapis.com/qor.xdr.endpoint.Event"})",
            "invalid length 4, expected 3 elements in sequence at line 1 column 78"},
       }) {
    auto r = from_json<pb::Any>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message(), c.error) << c.text;
  }
}

// Reads a tagged map from JSON text as the registry does.
serde::Result<std::unique_ptr<MessageSerde>> read_tagged(std::string_view text) {
  auto tree = serde::parse_json(text);
  if (!tree) return tree.error();
  serde::Ctx ctx(serde::Policy::json_text(), text);
  std::unique_ptr<MessageSerde> out;
  if (!read_boxed_json(*tree, out, ctx)) return serde::Error(serde::with_position(ctx.error, text));
  return out;
}

TEST(JsonRegistry, ReadsWhatTheTaggedWriterWrites) {
  ep::Event event;
  event.set_event_id("e1");
  event.mutable_process()->set_process_uuid("p");
  event.mutable_process()->mutable_start_time()->set_seconds(1700000000);
  event.mutable_process()->mutable_linux()->mutable_security_context()->set_subj_user("s");
  event.mutable_data()->mutable_process_exit()->set_exit_code(3);
  auto boxed = box_message(event);
  ASSERT_NE(boxed, nullptr);
  std::string json;
  write_boxed_json(*boxed, json);
  auto r = read_tagged(json);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ((*r)->type_url(), "type.googleapis.com/qor.xdr.endpoint.Event");
  EXPECT_TRUE(pb::util::MessageDifferencer::Equals((*r)->message(), event)) << json;

  // An Any holding a packed message reads its inner "@type".
  pb::Any any;
  any.PackFrom(event);
  auto any_box = box_message(any);
  ASSERT_NE(any_box, nullptr);
  json.clear();
  write_boxed_json(*any_box, json);
  r = read_tagged(json);
  ASSERT_TRUE(r) << r.error().message() << json;
  const auto* back = (*r)->as<pb::Any>();
  ASSERT_NE(back, nullptr);
  ep::Event inner;
  ASSERT_TRUE(back->UnpackTo(&inner));
  EXPECT_TRUE(pb::util::MessageDifferencer::Equals(inner, event));
}

TEST(JsonRegistry, NameRegisteredTwiceIsAmbiguous) {
  JsonReaderEntry a{kHost, entry_for(ep::Host::descriptor()), nullptr, nullptr};
  JsonReaderEntry b{kHost, entry_for(ep::Host::descriptor()), nullptr, &a};
  const JsonReaderIndex index = build_json_reader_index(&b);
  EXPECT_EQ(index.names.size(), 2u);
  serde::Ctx ctx(serde::Policy::value_tree());
  EXPECT_EQ(find_json_reader(index, serde::Value::string(kHost), ctx), nullptr);
  EXPECT_EQ(ctx.error.message(), "non-unique tag of MessageSerde: \"" + kHost + "\"");
}

}  // namespace
}  // namespace zoral::protos
