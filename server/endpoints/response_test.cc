#include "server/endpoints/response.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/serde/json.h"

namespace zoral::server {
namespace {

TEST(Response, WritesEachKindAsItsPayload) {
  struct Case {
    ResponseKind kind;
    std::string json;
  };
  serde::Value nan_value = serde::Value::object();
  nan_value.set("b", serde::Value::number(std::nan("")));
  nan_value.set("a", serde::Value::string("x\"\\\n"));
  for (const Case& c : std::initializer_list<Case>{
           {PingReply{}, R"j({"status":"ok","result":{}})j"},
           {EmptyReply{}, R"j({"status":"ok","result":null})j"},
           {SolvaneReply{}, R"j({"status":"ok","result":{}})j"},
           {RequestsReply{}, R"j({"status":"ok","result":{"requests":[]}})j"},
           {MarksReply{"1.0.231", {}}, R"j({"status":"ok","result":{"version":"1.0.231"}})j"},
           {EngineReplyKind{"Running"}, R"j({"status":"ok","result":{"state":"Running"}})j"},
           {EventsReceipt{"M", "lin_x", 12, "c"},
            R"j({"status":"ok","result":{"host":"M","monitor":"lin_x","bytes_count":12,"cert_name":"c"}})j"},
           {TextReply{"a\"b"}, R"j({"status":"ok","result":"a\"b"})j"},
           {ValueReply{nan_value}, R"j({"status":"ok","result":{"a":"x\"\\\n","b":null}})j"},
       }) {
    EXPECT_EQ(response_json(CommandResult(c.kind)), c.json);
  }
  EXPECT_EQ(response_json(CommandResult(Error::msg("No arguments expected"))),
            R"j({"status":"error","error":"No arguments expected"})j");
}

TEST(Response, ConvertsIntoTypedMessages) {
  InfoReply info;
  info.cpu_usage = 12.9f;
  info.version = "1.0.231";
  auto converted = to_info_response(info);
  ASSERT_TRUE(converted);
  EXPECT_EQ(converted->cpu_usage(), 12u);
  EXPECT_EQ(saturate_cpu_usage(-1.0f), 0u);
  EXPECT_EQ(saturate_cpu_usage(std::numeric_limits<float>::quiet_NaN()), 0u);
  EXPECT_EQ(saturate_cpu_usage(1e20f), UINT32_MAX);

  EXPECT_EQ(to_info_response(EngineReplyKind{"Running"}).error().to_string(), "ResponseKind is not Info. Cannot convert");
  EXPECT_EQ(to_requests_response(PingReply{}).error().to_string(), "ResponseKind is not Requests. Cannot convert");
  EXPECT_EQ(to_solvane_response(PingReply{}).error().to_string(),
            "ResponseKind is not SolvaneVerdicts. Cannot convert");
  auto empty = to_zoral_response(EmptyReply{});
  ASSERT_TRUE(empty.has_response());
  EXPECT_EQ(empty.response(), "null");
}

TEST(Response, WritesFloatsInShortestForm) {
  for (auto [v, text] : std::initializer_list<std::pair<float, std::string>>{
           {12.9f, "12.9"}, {1.0f, "1.0"}, {0.0f, "0.0"}, {std::numeric_limits<float>::infinity(), "null"}}) {
    std::string out;
    write_f32(out, v);
    EXPECT_EQ(out, text);
  }
}

TEST(Response, SortsObjectKeysAndKeepsTheLastOfARepeatedKey) {
  auto v = serde::parse_json(R"j({"z":1,"a":{"y":true,"b":[2,{"d":1,"c":2}]},"z":3})j");
  ASSERT_TRUE(v);
  std::string out;
  write_sorted_json(out, *v);
  EXPECT_EQ(out, R"j({"a":{"b":[2,{"c":2,"d":1}],"y":true},"z":3})j");
}

}  // namespace
}  // namespace zoral::server
