#include "protos/json_registry.h"

#include <google/protobuf/duration.pb.h>
#include <google/protobuf/empty.pb.h>
#include <google/protobuf/timestamp.pb.h>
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
       }) {
    auto r = from_json<pb::Any>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message().rfind(c.starts, 0), 0u) << r.error().message();
  }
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
