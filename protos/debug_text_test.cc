#include "protos/debug_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <google/protobuf/struct.pb.h>

#include "qor/xdr/endpoint/core.pb.h"
#include "qor/xdr/endpoint/endpoint.pb.h"

namespace zoral::protos {
namespace {

namespace ep = qor::xdr::endpoint;
using Hex = DebugOptions::Hex;

TEST(DebugText, OneLineForms) {
  EXPECT_EQ(debug_text(ep::MemoryProtection()),
            "MemoryProtection { raw_value: 0, read: false, write: false, execute: false }");
  ep::Hash hash;
  struct Case {
    int algorithm;
    DebugOptions options;
    std::string_view text;
  };
  for (const Case& c : std::initializer_list<Case>{
           {2, {}, "Hash { algorithm: HashType256, data: \"\" }"},
           {4, {}, "Hash { algorithm: Md5, data: \"\" }"},
           {1, {}, "Hash { algorithm: Sha1, data: \"\" }"},
           {9, {}, "Hash { algorithm: 9, data: \"\" }"},
           {-1, {Hex::Lower, false}, "Hash { algorithm: ffffffff, data: \"\" }"},
       }) {
    hash.set_algorithm(static_cast<ep::HashType>(c.algorithm));
    EXPECT_EQ(debug_text(hash, c.options), c.text);
  }
  ep::ProcessEnvSet env;
  env.set_name("A");
  env.set_value("b");
  env.set_override(true);
  EXPECT_EQ(debug_text(env), "ProcessEnvSet { name: \"A\", value: \"b\", r#override: true }");
  ep::Destination dest;
  EXPECT_EQ(debug_text(dest), "Destination { destination: None }");
  dest.mutable_new_path()->set_filename("a.txt");
  EXPECT_EQ(debug_text(dest), "Destination { destination: Some(NewPath(NewPath { directory: None, filename: \"a.txt\" })) }");
  ep::DnsOption option;
  option.set_data(std::string("\x01\xff", 2));
  EXPECT_EQ(debug_text(option), "DnsOption { code: \"\", data: [1, 255] }");
  EXPECT_EQ(debug_text(option, {Hex::Upper, false}), "DnsOption { code: \"\", data: [1, FF] }");
  ep::User user;
  user.mutable_windows();
  EXPECT_NE(debug_text(user).find("platform: Some(Windows(User))"), std::string::npos);
  ep::Host host;
  host.mutable_boot_time()->set_seconds(1700000000);
  EXPECT_EQ(debug_text(host),
            "Host { name: \"\", machine_id: \"\", boot_time: Some(Timestamp { seconds: 1700000000, nanos: 0 }) }");
}

TEST(DebugText, FileOrderAndEscapes) {
  const std::string text = debug_text(ep::File());
  EXPECT_EQ(text.rfind("File { path: \"\", permissions: None, attributes: None, user: None, group: None, volume: None, "
                       "file_size: 0, r#type: Unspecified, current_working_directory: ",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("name: None, platform: None }"), std::string::npos) << text;
  std::string out;
  write_debug_string(out, "a\"\n\t'\xc3\xa9\x01\xcc\x81\\");
  EXPECT_EQ(out, "\"a\\\"\\n\\t'\xc3\xa9\\u{1}\\u{301}\\\\\"");
}

TEST(DebugText, MultiLine) {
  ep::ProcessEnvSet env;
  env.set_name("A");
  EXPECT_EQ(debug_text(env, {Hex::None, true}), "ProcessEnvSet {\n    name: \"A\",\n    value: \"\",\n    r#override: false,\n}");
  ep::DnsOption option;
  option.set_data(std::string("\x01", 1));
  EXPECT_EQ(debug_text(option, {Hex::Lower, true}), "DnsOption {\n    code: \"\",\n    data: [\n        0x1,\n    ],\n}");
  ep::Destination dest;
  dest.mutable_new_path()->set_filename("f");
  EXPECT_EQ(debug_text(dest, {Hex::None, true}),
            "Destination {\n    destination: Some(\n        NewPath(\n            NewPath {\n                directory: None,\n"
            "                filename: \"f\",\n            },\n        ),\n    ),\n}");
}

TEST(DebugText, StructuredValues) {
  namespace pb = google::protobuf;
  struct Case {
    std::function<void(pb::Value&)> fill;
    DebugOptions options;
    std::string_view text;
  };
  const std::vector<Case> cases = {
      {[](pb::Value&) {}, {}, "Value { kind: None }"},
      {[](pb::Value& v) { v.set_null_value(pb::NULL_VALUE); }, {}, "Value { kind: Some(NullValue(NullValue)) }"},
      {[](pb::Value& v) { v.set_null_value(static_cast<pb::NullValue>(5)); }, {}, "Value { kind: Some(NullValue(5)) }"},
      {[](pb::Value& v) { v.set_null_value(static_cast<pb::NullValue>(26)); }, {Hex::Lower, false},
       "Value { kind: Some(NullValue(1a)) }"},
      {[](pb::Value& v) { v.set_number_value(1.5); }, {}, "Value { kind: Some(NumberValue(1.5)) }"},
      {[](pb::Value& v) { v.set_number_value(3); }, {}, "Value { kind: Some(NumberValue(3.0)) }"},
      {[](pb::Value& v) { v.set_number_value(1e16); }, {}, "Value { kind: Some(NumberValue(1e16)) }"},
      {[](pb::Value& v) { v.set_number_value(1e15); }, {}, "Value { kind: Some(NumberValue(1000000000000000.0)) }"},
      {[](pb::Value& v) { v.set_number_value(-1.5e-5); }, {}, "Value { kind: Some(NumberValue(-1.5e-5)) }"},
      {[](pb::Value& v) { v.set_number_value(0.0001); }, {}, "Value { kind: Some(NumberValue(0.0001)) }"},
      {[](pb::Value& v) { v.set_number_value(2.5e300); }, {}, "Value { kind: Some(NumberValue(2.5e300)) }"},
      {[](pb::Value& v) { v.set_string_value("a"); }, {}, "Value { kind: Some(StringValue(\"a\")) }"},
      {[](pb::Value& v) { v.mutable_struct_value(); }, {}, "Value { kind: Some(StructValue(Struct { fields: {} })) }"},
      {[](pb::Value& v) {
         auto& f = *v.mutable_struct_value()->mutable_fields();
         f["b"].set_bool_value(true);
         f["a"].mutable_list_value()->add_values()->set_number_value(0);
       },
       {},
       "Value { kind: Some(StructValue(Struct { fields: {\"a\": Value { kind: Some(ListValue(ListValue { values: "
       "[Value { kind: Some(NumberValue(0.0)) }] })) }, \"b\": Value { kind: Some(BoolValue(true)) }} })) }"},
      {[](pb::Value& v) { (*v.mutable_struct_value()->mutable_fields())["k"].set_bool_value(false); },
       {Hex::None, true},
       "Value {\n    kind: Some(\n        StructValue(\n            Struct {\n                fields: {\n"
       "                    \"k\": Value {\n                        kind: Some(\n                            "
       "BoolValue(\n                                false,\n                            ),\n                        ),\n"
       "                    },\n                },\n            },\n        ),\n    ),\n}"},
  };
  for (const Case& c : cases) {
    pb::Value v;
    c.fill(v);
    EXPECT_EQ(debug_text(v, c.options), c.text);
  }
}

}  // namespace
}  // namespace zoral::protos
