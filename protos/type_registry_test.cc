#include "protos/type_registry.h"

#include <map>

#include <gtest/gtest.h>
#include <google/protobuf/util/message_differencer.h>

#include "protos/codec_test_util.h"
#include "qor/xdr/endpoint/endpoint.pb.h"

namespace zoral::protos {
namespace {

using google::protobuf::util::MessageDifferencer;
using testing::from_text;
using testing::unhex;

TEST(TypeRegistry, HoldsEveryEngineTypeOnce) {
  std::map<std::string, int> per_package;
  std::map<std::string, int> seen;
  for (const DecoderEntry* e = decoder_registry_head(); e != nullptr; e = e->next) {
    ++per_package[std::string(e->package_name)];
    ++seen[e->type_url];
  }
  const std::map<std::string, int> expected = {
      {"qor.xdr.zoral", 44},           {"qor.xdr.endpoint", 81},
      {"qor.xdr.endpoint.heartbeat", 13}, {"qor.xdr.endpoint.linux", 34},
      {"qor.xdr.endpoint.linux.heartbeat", 2}, {"qor.xdr.endpoint.macos", 17},
      {"qor.xdr.endpoint.macos.heartbeat", 3}, {"qor.xdr.endpoint.windows", 20},
      {"qor.xdr.endpoint.yara", 2},    {"google.protobuf", 8},
  };
  EXPECT_EQ(per_package, expected);
  EXPECT_EQ(seen.size(), 224u);
  for (const auto& [url, count] : seen) EXPECT_EQ(count, 1) << url;
  EXPECT_EQ(find_decoder("type.googleapis.com/qor.xdr.endpoint.windows.EtwDns"), nullptr);
  EXPECT_EQ(find_decoder("type.googleapis.com/qor.xdr.zoral.RemoveReportByIdRequest"), nullptr);
}

TEST(TypeRegistry, GivesTheIdentityTexts) {
  const DecoderEntry* e = find_decoder("type.googleapis.com/qor.xdr.endpoint.Event");
  ASSERT_NE(e, nullptr);
  auto boxed = e->decode("");
  ASSERT_TRUE(boxed.ok());
  EXPECT_EQ(boxed.value()->message_name(), "Event");
  EXPECT_EQ(boxed.value()->package_name(), "qor.xdr.endpoint");
  EXPECT_EQ(boxed.value()->type_url(), "type.googleapis.com/qor.xdr.endpoint.Event");
  EXPECT_EQ(boxed.value()->registry_name(), boxed.value()->type_url());
  ASSERT_NE(find_decoder("type.googleapis.com/qor.xdr.endpoint.UserAuthrization"), nullptr);
  const DecoderEntry* cmd = find_decoder("type.googleapis.com/qor.xdr.zoral.GetDrovelVerdictCmdRequest");
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(cmd->package_name, "qor.xdr.zoral");
  EXPECT_EQ(cmd->message_name, "GetDrovelVerdictCmdRequest");
  EXPECT_EQ(cmd->type_url, "type.googleapis.com/qor.xdr.zoral.GetDrovelVerdictCmdRequest");
  EXPECT_NE(find_decoder("type.googleapis.com/qor.xdr.zoral.SolvaneResponse"), nullptr);
  // The agent's report-by-id messages have no engine form.
  for (std::string_view name : {"ReportIdResponse", "ReportChunkResponse", "RemoveReportByIdResponse",
                                "StartReportIdStreamingRequest", "StartReportChunkStreamingByIdRequest",
                                "RemoveReportByIdRequest"}) {
    EXPECT_EQ(find_decoder("type.googleapis.com/qor.xdr.zoral." + std::string(name)), nullptr) << name;
  }
  // Exact bytes only: no case folding, no trimming, no other prefix.
  for (std::string_view url : {"type.googleapis.com/qor.xdr.endpoint.event", "type.googleapis.com/qor.xdr.endpoint.Event ",
                               "example.com/qor.xdr.endpoint.Event", ""}) {
    EXPECT_EQ(find_decoder(url), nullptr) << url;
  }
}

TEST(TypeRegistry, DecodesAndEncodesBoxedMessages) {
  const DecoderEntry* hash = find_decoder("type.googleapis.com/qor.xdr.endpoint.Hash");
  ASSERT_NE(hash, nullptr);
  auto from_entry = hash->decode(unhex("08 96 01 78 01"));
  ASSERT_TRUE(from_entry.ok());
  auto from_serde = from_entry.value()->decode_message(unhex("08 96 01 78 01"));
  ASSERT_TRUE(from_serde.ok());
  EXPECT_TRUE(MessageDifferencer::Equals(from_entry.value()->message(), from_serde.value()->message()));
  auto bytes = from_serde.value()->encode_message();
  ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
  EXPECT_EQ(std::get<std::string>(bytes), unhex("08 96 01"));  // the unknown field is gone
  ASSERT_NE(from_serde.value()->as<qor::xdr::endpoint::Hash>(), nullptr);
  EXPECT_EQ(from_serde.value()->as<qor::xdr::endpoint::Hash>()->algorithm(), 150);

  auto failed = hash->decode(unhex("00"));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "failed to decode Protobuf message: invalid tag value: 0");
  EXPECT_TRUE(failed.error().path.empty());

  auto empty = find_decoder("type.googleapis.com/qor.xdr.endpoint.ProcessEnvUnset")->decode("");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(std::get<std::string>(empty.value()->encode_message()), "");
  auto bad = find_decoder("type.googleapis.com/qor.xdr.endpoint.ProcessEnvUnset")->decode(unhex("0A 01 FF"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(),
            "failed to decode Protobuf message: ProcessEnvUnset.name: invalid string value: data is not UTF-8 encoded");
}

TEST(TypeRegistry, UnpacksPackedMessages) {
  auto exit = from_text("qor.xdr.endpoint.ProcessExit", "exit_code: -1");
  auto boxed = box_message(*exit);
  ASSERT_NE(boxed, nullptr);
  google::protobuf::Any any = pack(*boxed);
  EXPECT_EQ(any.type_url(), "type.googleapis.com/qor.xdr.endpoint.ProcessExit");
  auto back = try_unpack(any);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<MessageSerde>>(back));
  EXPECT_TRUE(MessageDifferencer::Equals(std::get<0>(back)->message(), *exit));

  google::protobuf::Any empty_value;
  empty_value.set_type_url("type.googleapis.com/google.protobuf.Duration");
  auto duration = try_unpack(empty_value);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<MessageSerde>>(duration));
  EXPECT_EQ(std::get<0>(duration)->message().ByteSizeLong(), 0u);

  struct Case {
    std::string url, value, text_start;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"", "", "Failed to deserialize . Make sure the message registrations"},
           {"type.googleapis.com/qor.xdr.endpoint.hash", "", "Failed to deserialize type.googleapis.com/qor.xdr.endpoint.hash. Make sure"},
           {"type.googleapis.com/qor.xdr.endpoint.Hash", unhex("12 01 FF"),
            "Failed to deserialize type.googleapis.com/qor.xdr.endpoint.Hash. Make sure the type implements"},
       }) {
    google::protobuf::Any packed;
    packed.set_type_url(c.url);
    packed.set_value(c.value);
    auto r = try_unpack(packed);
    ASSERT_TRUE(std::holds_alternative<UnpackError>(r)) << c.url;
    EXPECT_EQ(std::get<UnpackError>(r).text.rfind(c.text_start, 0), 0u) << std::get<UnpackError>(r).text;
  }
  google::protobuf::Any broken;
  broken.set_type_url("type.googleapis.com/qor.xdr.endpoint.Hash");
  broken.set_value(unhex("12 01 FF"));
  const std::string text = std::get<UnpackError>(try_unpack(broken)).text;
  EXPECT_NE(text.find(" Error reported: failed to decode Protobuf message: Hash.data: invalid string value"), std::string::npos)
      << text;
}

}  // namespace
}  // namespace zoral::protos
