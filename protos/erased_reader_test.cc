#include "protos/erased_reader.h"

#include <google/protobuf/any.pb.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/duration.pb.h>
#include <google/protobuf/timestamp.pb.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/serde/json.h"
#include "protos/erased_value_source.h"
#include "protos/json_form.h"
#include "protos/json_registry.h"
#include "protos/packed_reader.h"
#include "qor/xdr/endpoint/endpoint.pb.h"
#include "qor/xdr/zoral/zoral_service.pb.h"

namespace zoral::protos {
namespace {

namespace pb = google::protobuf;

const pb::Descriptor* type(std::string_view name) {
  const pb::Descriptor* d = pb::DescriptorPool::generated_pool()->FindMessageTypeByName(std::string(name));
  EXPECT_NE(d, nullptr) << name;
  return d;
}

// The error text of reading `json` as the type, or "" on success.
std::string read_error(std::string_view type_name, std::string_view json) {
  auto tree = serde::parse_json(json);
  EXPECT_TRUE(tree) << json;
  ValueTreeSource source(*tree);
  auto r = read_erased(type(type_name), source);
  if (auto* e = std::get_if<ErasedError>(&r)) return e->message();
  return "";
}

std::unique_ptr<pb::Message> read_ok(std::string_view type_name, std::string_view json) {
  auto tree = serde::parse_json(json);
  EXPECT_TRUE(tree) << json;
  ValueTreeSource source(*tree);
  auto r = read_erased(type(type_name), source);
  if (auto* e = std::get_if<ErasedError>(&r)) {
    ADD_FAILURE() << json << ": " << e->message();
    return nullptr;
  }
  return std::move(std::get<std::unique_ptr<pb::Message>>(r));
}

constexpr std::string_view kInfo =
    R"({"queued":1,"schemas":["a"],"version":"v","binary_file_hash":"h","cpu_usage":2,"memory_usage":3})";

TEST(ErasedReader, MessageMapAndSequenceForms) {
  auto info = read_ok("qor.xdr.zoral.InfoResponse", kInfo);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->ShortDebugString(),
            "queued: 1 schemas: \"a\" version: \"v\" binary_file_hash: \"h\" cpu_usage: 2 memory_usage: 3");
  for (std::string_view same : {
           R"({"memory_usage":3,"cpu_usage":2,"binary_file_hash":"h","version":"v","schemas":["a"],"queued":1})",
           R"([1,["a"],"v","h",2,3])",
           R"({"uptime":{"a":[1,{"b":null}]},"queued":1,"schemas":["a"],"version":"v","binary_file_hash":"h","cpu_usage":2,"memory_usage":3,"uptime":5})",
       }) {
    auto other = read_ok("qor.xdr.zoral.InfoResponse", same);
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(pb::util::MessageDifferencer::Equals(*info, *other)) << same;
  }
}

TEST(ErasedReader, RefusalsCarryTheInnermostText) {
  struct Case {
    std::string_view type, json, error;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"qor.xdr.zoral.InfoResponse", R"({"memory_usage":1})", "missing field `queued`"},
           {"qor.xdr.zoral.InfoResponse", R"({"queued":1,"queued":"x"})", "duplicate field `queued`"},
           {"qor.xdr.zoral.InfoResponse", R"({"Queued":1,"queued ":1,"schemas":[],"version":"","binary_file_hash":"","cpu_usage":0,"memory_usage":0})",
            "missing field `queued`"},
           {"qor.xdr.zoral.InfoResponse", R"([1,["a"],"v","h",2])",
            "invalid length 5, expected struct InfoResponse with 6 elements"},
           {"qor.xdr.zoral.InfoResponse", R"([1,["a"],"v","h",2,3,4])", "invalid length 7, expected 6 elements in sequence"},
           {"qor.xdr.zoral.InfoResponse", R"("x")", "invalid type: string \"x\", expected struct InfoResponse"},
           {"qor.xdr.zoral.InfoResponse", R"({"queued":1.0})", "invalid type: floating point `1`, expected u64"},
           {"qor.xdr.zoral.InfoResponse", R"({"queued":"1"})", "invalid type: string \"1\", expected u64"},
           {"qor.xdr.zoral.InfoResponse", R"({"cpu_usage":4294967296})",
            "invalid value: integer `4294967296`, expected u32"},
           {"qor.xdr.zoral.InfoResponse", R"({"cpu_usage":-1})", "invalid value: integer `-1`, expected u32"},
           {"qor.xdr.zoral.InfoResponse", R"({"schemas":null})", "invalid type: unit value, expected a sequence"},
           {"qor.xdr.zoral.InfoResponse", R"({"version":true})", "invalid type: boolean `true`, expected a string"},
           {"qor.xdr.zoral.InfoResponse", R"({"uptime":{"x":[1,{"y":2}]},"version":5})",
            "invalid type: integer `5`, expected a string"},
           {"qor.xdr.zoral.SolvaneVerdict", R"([])", "invalid length 0, expected struct SolvaneVerdict with 1 element"},
           {"qor.xdr.endpoint.Process", R"({})", "missing field `process_uuid`"},
           {"qor.xdr.endpoint.Process", R"({"process_uuid":"a"})", "missing field `process_id`"},
           {"qor.xdr.endpoint.YaraScanFile", R"({})", "missing field `matches`"},
           {"qor.xdr.endpoint.linux.ProcessOomParams", R"({"score":2147483648})",
            "invalid value: integer `2147483648`, expected i32"},
           {"qor.xdr.endpoint.DnsSoa", R"({"serial":-1})", "invalid value: integer `-1`, expected u32"},
           {"qor.xdr.endpoint.heartbeat.StorageDevice", R"({"block_size":1.0})",
            "invalid type: floating point `1`, expected i64"},
           {"qor.xdr.endpoint.NetworkConnectionEstablished", R"({"direction":"Inbound"})",
            "invalid type: string \"Inbound\", expected i32"},
           {"qor.xdr.endpoint.ProcessExec", R"({"raw_arguments":"hi"})", "invalid type: string \"hi\", expected a sequence"},
           {"qor.xdr.endpoint.ProcessExec", R"({"raw_arguments":[256]})", "invalid value: integer `256`, expected u8"},
           {"qor.xdr.endpoint.ProcessExec", R"({"raw_arguments":[1.5]})", "invalid type: floating point `1.5`, expected u8"},
           {"qor.xdr.endpoint.File", R"({"platform":{"linux":{}}})",
            "unknown variant `linux`, expected one of `Windows`, `Linux`, `Macos`"},
           {"qor.xdr.endpoint.File", R"({"platform":"Linux"})", "invalid type: unit variant, expected newtype variant"},
           {"qor.xdr.endpoint.File", R"({"platform":{"Linux":{},"Windows":{}}})",
            "invalid value: map, expected map with a single key"},
           {"qor.xdr.endpoint.File", R"({"platform":[]})", "invalid type: sequence, expected string or map"},
           {"qor.xdr.endpoint.File", R"({"platform":{"Linux":5}})", "invalid type: integer `5`, expected struct File"},
           {"qor.xdr.endpoint.Destination", R"({"destination":{"Path":{}}})",
            "unknown variant `Path`, expected `File` or `NewPath`"},
           {"qor.xdr.endpoint.heartbeat.OperationSystemVersion", R"({"build":{"BuildString":19045}})",
            "invalid type: integer `19045`, expected a string"},
           {"qor.xdr.endpoint.Hash", R"(2.5)", "invalid type: floating point `2.5`, expected struct Hash"},
           {"qor.xdr.endpoint.linux.DockerContainer", R"({"mounts":[{"mount_type":"bind"}]})",
            "missing field `name`"},
           {"google.protobuf.Timestamp", R"("2024-01-01T00:00:00")",
            "Failed to parse 2024-01-01T00:00:00 as datetime: ParseError(TooShort)"},
           {"google.protobuf.Timestamp", R"(5)", "invalid type: integer `5`, expected Timestamp in RFC3339 format"},
           {"google.protobuf.Duration", R"({"seconds":1,"seconds":2})", "duplicate field `seconds`"},
           {"google.protobuf.Duration", R"("5s")", "invalid type: string \"5s\", expected struct Duration"},
           {"google.protobuf.Duration", R"([1,2,3])", "invalid length 3, expected 2 elements in sequence"},
       }) {
    EXPECT_EQ(read_error(c.type, c.json), c.error) << c.type << " " << c.json;
  }
}

TEST(ErasedReader, OptionalAndEmptyForms) {
  auto del = read_ok("qor.xdr.endpoint.FileDelete", "{}");
  ASSERT_NE(del, nullptr);
  EXPECT_EQ(del->ByteSizeLong(), 0u);
  auto conn = read_ok("qor.xdr.endpoint.NetworkConnection", "{}");
  ASSERT_NE(conn, nullptr);
  EXPECT_EQ(read_error("qor.xdr.endpoint.NetworkConnection", R"({"local":null,"local":null})"),
            "duplicate field `local`");
  auto user = read_ok("qor.xdr.endpoint.linux.User", R"({"a":1,"b":[{"c":null}]})");
  EXPECT_NE(user, nullptr);
  EXPECT_NE(read_ok("qor.xdr.endpoint.linux.User", "[]"), nullptr);
  EXPECT_EQ(read_error("qor.xdr.endpoint.linux.User", "[1,2]"), "invalid length 2, expected 0 elements in sequence");

  auto exec = read_ok("qor.xdr.endpoint.ProcessExec",
                      R"({"target":null,"arguments":"","environment":"","raw_arguments":[104,105],"raw_environment":[]})");
  ASSERT_NE(exec, nullptr);
  const auto& e = static_cast<const qor::xdr::endpoint::ProcessExec&>(*exec);
  EXPECT_EQ(e.GetReflection()->GetString(e, e.GetDescriptor()->FindFieldByName("raw_arguments")), "hi");
  EXPECT_FALSE(e.has_target());

  auto file = read_ok("qor.xdr.endpoint.File",
                      R"({"path":"/a","file_size":7,"r#type":1,"type":2,"platform":{"Linux":{"inode":9,"ns_relative_path":"x"}}})");
  ASSERT_NE(file, nullptr);
  const auto& f = static_cast<const qor::xdr::endpoint::File&>(*file);
  EXPECT_EQ(f.path(), "/a");
  EXPECT_EQ(f.type(), 2);  // "r#type" is not a key; "type" is
  EXPECT_EQ(f.linux().inode(), 9u);

  auto ts = read_ok("google.protobuf.Timestamp", R"("1969-12-31T23:59:59.5Z")");
  ASSERT_NE(ts, nullptr);
  EXPECT_EQ(ts->ShortDebugString(), "seconds: -1 nanos: 500000000");
  ts = read_ok("google.protobuf.Timestamp", R"("2024-01-01 00:00:00+03:00")");
  EXPECT_EQ(static_cast<const pb::Timestamp&>(*ts).seconds(), 1704067200 - 3 * 3600);

  struct Dur {
    std::string_view json;
    int64_t seconds;
    int32_t nanos;
  };
  for (const Dur& d : std::initializer_list<Dur>{
           {"{}", 0, 0}, {"[]", 0, 0}, {"[4]", 4, 0}, {R"({"seconds":5})", 5, 0}, {R"({"nanos":-3,"x":{}})", 0, -3},
       }) {
    auto m = read_ok("google.protobuf.Duration", d.json);
    ASSERT_NE(m, nullptr);
    const auto& du = static_cast<const pb::Duration&>(*m);
    EXPECT_EQ(du.seconds(), d.seconds) << d.json;
    EXPECT_EQ(du.nanos(), d.nanos) << d.json;
  }
}

TEST(ErasedReader, NumberKeysAndVariantIndexes) {
  // The tree of a key written as a number, as the buffered form can hold it.
  auto numbered = [](uint64_t n, serde::Value v) {
    serde::Member m;
    m.key_kind = serde::KeyKind::U64;
    m.key_number = n;
    m.key = std::to_string(n);
    m.value = std::move(v);
    return m;
  };
  serde::Value soa = serde::Value::object();
  soa.members.push_back(numbered(2, serde::Value::unsigned_(7)));   // serial
  soa.members.push_back(numbered(99, serde::Value::string("x")));  // ignored
  soa.members.push_back(numbered(99, serde::Value::string("y")));  // ignored again
  serde::Value root = serde::Value::object();
  root.members.push_back(numbered(0, serde::Value::string("n")));
  {
    ValueTreeSource source(soa);
    auto r = read_erased(type("qor.xdr.endpoint.DnsSoa"), source);
    ASSERT_TRUE(std::holds_alternative<ErasedError>(r));  // other fields are required
    EXPECT_EQ(std::get<ErasedError>(r).message(), "missing field `mname`");
  }
  serde::Value platform = serde::Value::object();
  platform.members.push_back(numbered(3, serde::Value::object()));
  serde::Value file = serde::Value::object();
  file.set("platform", platform);
  ValueTreeSource source(file);
  auto r = read_erased(type("qor.xdr.endpoint.File"), source);
  ASSERT_TRUE(std::holds_alternative<ErasedError>(r));
  EXPECT_EQ(std::get<ErasedError>(r).message(), "invalid value: integer `3`, expected variant index 0 <= i < 3");
  serde::Value new_path = serde::Value::object();
  new_path.set("filename", serde::Value::string("f"));
  serde::Value variant = serde::Value::object();
  variant.members.push_back(numbered(1, new_path));  // NewPath, by its index
  serde::Value dest = serde::Value::object();
  dest.set("destination", variant);
  ValueTreeSource source2(dest);
  auto ok = read_erased(type("qor.xdr.endpoint.Destination"), source2);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<pb::Message>>(ok)) << std::get<ErasedError>(ok).message();
  EXPECT_EQ(static_cast<const qor::xdr::endpoint::Destination&>(*std::get<0>(ok)).new_path().filename(), "f");
}

// Offers one fixed shape to whatever reader it is given.
class ShapeSource final : public ErasedSource {
 public:
  explicit ShapeSource(std::function<ErasedResult(ErasedVisitor&)> offer) : offer_(std::move(offer)) {}
  ErasedResult read_any(ErasedVisitor& v) override { return offer_(v); }

 private:
  std::function<ErasedResult(ErasedVisitor&)> offer_;
};

TEST(ErasedReader, ShapesAReaderRefuses) {
  struct Case {
    std::string_view type;
    std::function<ErasedResult(ErasedVisitor&)> offer;
    std::string_view error;
  };
  const std::vector<Case> cases = {
      {"qor.xdr.endpoint.Hash", [](ErasedVisitor& v) { return v.on_f64(2.0); },
       "invalid type: floating point `2`, expected struct Hash"},
      {"qor.xdr.endpoint.Hash", [](ErasedVisitor& v) { return v.on_char(U'x'); },
       "invalid type: string \"x\", expected struct Hash"},
      {"qor.xdr.endpoint.Hash", [](ErasedVisitor& v) { return v.on_i128(5); },
       "invalid type: integer `5` as i128, expected struct Hash"},
      {"qor.xdr.endpoint.Hash", [](ErasedVisitor& v) { return v.on_u128(5); },
       "invalid type: integer `5` as u128, expected struct Hash"},
      {"qor.xdr.endpoint.Hash", [](ErasedVisitor& v) { return v.on_none(); },
       "invalid type: Option value, expected struct Hash"},
      {"qor.xdr.endpoint.Hash", [](ErasedVisitor& v) { return v.on_bytes("ab"); },
       "invalid type: byte array, expected struct Hash"},
      {"qor.xdr.endpoint.Session", [](ErasedVisitor& v) { return v.on_unit(); },
       "invalid type: unit value, expected struct Session"},
      {"qor.xdr.endpoint.windows.Session", [](ErasedVisitor& v) { return v.on_bool(true); },
       "invalid type: boolean `true`, expected struct Session"},
  };
  for (const Case& c : cases) {
    ShapeSource source(c.offer);
    auto r = read_erased(type(c.type), source);
    ASSERT_TRUE(std::holds_alternative<ErasedError>(r)) << c.error;
    EXPECT_EQ(std::get<ErasedError>(r).message(), c.error);
  }
  EXPECT_EQ(make_skip_reader()->expected_text(), "anything at all");
}

TEST(ErasedReader, ErrorTexts) {
  constexpr std::string_view one[] = {"A"};
  constexpr std::string_view three[] = {"A", "B", "C"};
  EXPECT_EQ(ErasedError::unknown_variant("x", {}).message(), "unknown variant `x`, there are no variants");
  EXPECT_EQ(ErasedError::unknown_variant("x", one).message(), "unknown variant `x`, expected `A`");
  EXPECT_EQ(ErasedError::unknown_variant("x", three).message(), "unknown variant `x`, expected one of `A`, `B`, `C`");
  EXPECT_EQ(ErasedError::invalid_length(2, "x").message(), "invalid length 2, expected x");
  EXPECT_EQ(shape_string("a\"b\\\n"), "string \"a\\\"b\\\\\\n\"");
}

TEST(ErasedReader, ValuesKeepTheirType) {
  auto a = ErasedAny::make(std::string(40, 'x'), {1, 2});
  auto b = std::move(a);
  EXPECT_EQ(std::move(b).take<std::string>({1, 2}), std::string(40, 'x'));
  auto small = ErasedAny::make(uint64_t{7}, {3, 0});
  EXPECT_DEATH((void)std::move(small).take<uint64_t>({4, 0}), "");
}

TEST(PackedReader, TaggedMaps) {
  const std::string url = "type.googleapis.com/qor.xdr.zoral.InfoResponse";
  for (std::string json : {
           R"({"@type":")" + url + R"(","queued":1,"schemas":[],"version":"","binary_file_hash":"","cpu_usage":0,"memory_usage":0})",
           R"({"queued":1,"schemas":[],"@type":")" + url + R"(","version":"","binary_file_hash":"","cpu_usage":0,"memory_usage":0})",
       }) {
    auto r = read_packed_json(json);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<MessageSerde>>(r)) << std::get<ErasedError>(r).message();
    EXPECT_EQ(std::get<0>(r)->type_url(), url);
    EXPECT_EQ(std::get<0>(r)->as<qor::xdr::zoral::InfoResponse>()->queued(), 1u);
  }
  struct Case {
    std::string json, error_prefix;
  };
  for (const Case& c : std::initializer_list<Case>{
           {R"({"queued":1})", "missing field `@type`"},
           {R"([])", "invalid type: sequence, expected a tagged MessageSerde object"},
           {R"({"@type":5})", "invalid type: integer `5`, expected a string"},
           {R"({"@type":"nope"})", "unknown variant `nope`, expected one of `type.googleapis.com/"},
           {R"({"@type":")" + url + R"("})", "missing field `queued`"},
           {R"({"a":1,"@type":")" + url + R"(","queued":[]})", "invalid type: sequence, expected u64"},
       }) {
    auto r = read_packed_json(c.json);
    ASSERT_TRUE(std::holds_alternative<ErasedError>(r)) << c.json;
    EXPECT_EQ(std::get<ErasedError>(r).message().rfind(c.error_prefix, 0), 0u) << std::get<ErasedError>(r).message();
  }
}

TEST(PackedReader, ReadsWhatTheJsonWriterWrites) {
  qor::xdr::endpoint::Event event;
  event.set_event_id("e1");
  event.mutable_process()->set_process_uuid("p");
  event.mutable_process()->mutable_start_time()->set_seconds(1700000000);
  event.mutable_process()->mutable_linux()->mutable_security_context()->set_subj_user("s");
  event.mutable_data()->mutable_process_exit()->set_exit_code(3);
  auto boxed = box_message(event);
  ASSERT_NE(boxed, nullptr);
  std::string json;
  write_boxed_json(*boxed, json);
  auto r = read_packed_json(json);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<MessageSerde>>(r)) << std::get<ErasedError>(r).message();
  EXPECT_TRUE(pb::util::MessageDifferencer::Equals(std::get<0>(r)->message(), event)) << json;

  // An Any holding a packed message reads its inner "@type".
  pb::Any any;
  any.PackFrom(event);
  auto any_box = box_message(any);
  ASSERT_NE(any_box, nullptr);
  json.clear();
  write_boxed_json(*any_box, json);
  r = read_packed_json(json);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<MessageSerde>>(r)) << std::get<ErasedError>(r).message() << json;
  const auto* back = std::get<0>(r)->as<pb::Any>();
  ASSERT_NE(back, nullptr);
  qor::xdr::endpoint::Event inner;
  ASSERT_TRUE(back->UnpackTo(&inner));
  EXPECT_TRUE(pb::util::MessageDifferencer::Equals(inner, event));
}

}  // namespace
}  // namespace zoral::protos
