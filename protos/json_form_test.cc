#pragma GCC diagnostic ignored "-Wdeprecated-declarations"  // the schema marks old fields deprecated; they are still read
#include "protos/json_form.h"

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "qor/xdr/endpoint/core.pb.h"
#include "qor/xdr/zoral/zoral_service.pb.h"

namespace zoral::protos {
namespace {

namespace ep = qor::xdr::endpoint;

TEST(JsonForm, WritesEveryFieldInRecordOrder) {
  ep::User user;
  user.set_name("root");
  EXPECT_EQ(to_json(user),
            R"({"identifier":null,"name":"root","full_name":null,"security_id":null,"domain":null,"platform":null})");
  ep::Signature sig;
  sig.mutable_macos()->set_signing_id("id");
  sig.mutable_time()->set_seconds(1);
  sig.mutable_time()->set_nanos(500000000);
  EXPECT_EQ(to_json(sig), R"({"identifier":"","issuer_name":"","subject_name":"","time":"1970-01-01T00:00:01.500Z",)"
                          R"("platform_signature":{"Macos":{"signing_id":"id","team_id":"","codesign_flags":null}}})");
  sig.mutable_windows();
  EXPECT_NE(to_json(sig).find(R"("platform_signature":{"Windows":{}})"), std::string::npos);
}

TEST(JsonForm, NumbersBytesAndEnums) {
  ep::Hash hash;
  hash.set_algorithm(static_cast<ep::HashType>(17));
  EXPECT_EQ(to_json(hash), R"({"algorithm":17,"data":""})");
  ep::DnsOption option;
  option.set_data(std::string("\0\x7f\xff", 3));
  EXPECT_EQ(to_json(option), R"({"code":"","data":[0,127,255]})");
  ep::NetworkConnection c;
  c.set_bytes_received(18446744073709551615ull);
  const std::string text = to_json(c);
  EXPECT_NE(text.find(R"("bytes_received":18446744073709551615)"), std::string::npos);
  auto back = from_json<ep::NetworkConnection>(text);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->bytes_received(), 18446744073709551615ull);
  auto h = from_json<ep::Hash>(R"({"algorithm":17,"data":""})");
  ASSERT_TRUE(h);
  EXPECT_EQ(static_cast<int>(h->algorithm()), 17);
}

TEST(JsonForm, ReaderRefusals) {
  struct Case {
    std::string_view text, error;
  };
  for (const Case& c : std::initializer_list<Case>{
           {R"({})", "missing field `name` at line 1 column 2"},
           {R"({"name":"a","name":"b"})", "duplicate field `name` at line 1 column 18"},
           {R"({"name":null,"name":"b"})", "invalid type: null, expected a string at line 1 column 12"},
           {R"({"issuerName":"x"})", "missing field `name` at line 1 column 18"},
           {R"([null])", "invalid length 1, expected struct User with 6 elements at line 1 column 6"},
           {R"(5)", "invalid type: integer `5`, expected struct User at line 1 column 1"},
           {R"({"name":"a","identifier":1.0})", "invalid type: floating point `1`, expected i32 at line 1 column 28"},
           {R"({"name":"a","identifier":4294967296})", "invalid value: integer `4294967296`, expected i32 at line 1 column 35"},
           {R"({"name":"a","platform":{"Solaris":{}}})",
            "unknown variant `Solaris`, expected one of `Windows`, `Linux`, `Macos` at line 1 column 33"},
       }) {
    auto r = from_json<ep::User>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message(), c.error) << c.text;
  }
  auto iface = from_json<ep::NetworkInterface>(R"({"device_id":"","mac_address":"","name":"","vendor":"","model":""})");
  ASSERT_FALSE(iface);
  EXPECT_EQ(iface.error().message(), "missing field `addresses` at line 1 column 66");
}

TEST(JsonForm, AcceptsObjectAndArrayForms) {
  auto a = from_json<ep::User>(R"([null,"root",null,null,null,null])");
  ASSERT_TRUE(a) << a.error().message();
  EXPECT_EQ(a->name(), "root");
  EXPECT_FALSE(a->has_identifier());
  auto b = from_json<ep::User>(R"({"name":"root","unknown":[1,{"x":2}],"platform":{"Linux":{}}})");
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->has_linux());
}

TEST(JsonForm, TimestampsAsText) {
  struct Case {
    int64_t seconds;
    int32_t nanos;
    std::string_view text;
  };
  for (const Case& c : std::initializer_list<Case>{
           {0, 0, "1970-01-01T00:00:00Z"},
           {1, 500000000, "1970-01-01T00:00:01.500Z"},
           {1, 1, "1970-01-01T00:00:01.000000001Z"},
           {-1, 500000000, "1969-12-31T23:59:59.500Z"},
           {0, -1, "1969-12-31T23:59:59.999999999Z"},
           {253402300800, 0, "+10000-01-01T00:00:00Z"},
       }) {
    ep::Host host;
    host.mutable_boot_time()->set_seconds(c.seconds);
    host.mutable_boot_time()->set_nanos(c.nanos);
    EXPECT_EQ(to_json(host), R"({"name":"","machine_id":"","boot_time":")" + std::string(c.text) + "\"}");
  }
  auto host = from_json<ep::Host>(R"({"name":"h","machine_id":"m","boot_time":"2024-01-02 03:04:05+03:00"})");
  ASSERT_TRUE(host) << host.error().message();
  EXPECT_EQ(host->boot_time().seconds(), 1704153845);
  auto bad = from_json<ep::Host>(R"({"name":"h","machine_id":"m","boot_time":"yesterday"})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "Failed to parse yesterday as datetime: ParseError(Invalid) at line 1 column 52");
  auto number = from_json<ep::Host>(R"({"name":"h","machine_id":"m","boot_time":0})");
  ASSERT_FALSE(number);
  EXPECT_EQ(number.error().message(), "invalid type: integer `0`, expected Timestamp in RFC3339 format at line 1 column 42");
}

TEST(JsonForm, EventEnvelope) {
  ep::Event e;
  e.set_event_id("e1");
  e.mutable_host()->set_name("h");
  e.mutable_data()->mutable_process_exit()->set_exit_code(3);
  const std::string text = to_json(e);
  EXPECT_EQ(text, R"({"event_id":"e1","parent_event_id":null,"time":null,"host":{"name":"h","machine_id":"","boot_time":null},)"
                  R"("process":null,"event_type":0,"data":{"platform_event":{"ProcessExit":{"exit_code":3}}},"source":null,"cert_name":""})");
  auto back = from_json<ep::Event>(text);
  ASSERT_TRUE(back);
  EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(e, *back));
  auto camel = from_json<ep::Event>(R"({"eventId":"x","event_type":0,"cert_name":""})");
  ASSERT_FALSE(camel);
  EXPECT_EQ(camel.error().message(), "missing field `event_id` at line 1 column 45");
}

TEST(JsonForm, EngineServiceMessages) {
  qor::xdr::zoral::ProcessEventRequest req;
  *req.mutable_event() = ep::Event();
  const std::string text = to_json(req);
  qor::xdr::zoral::ProcessEventRequest back;
  ASSERT_TRUE(read_json_text(text, back)) << text;
  EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(req, back));
}

}  // namespace
}  // namespace zoral::protos
