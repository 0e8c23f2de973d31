#pragma GCC diagnostic ignored "-Wdeprecated-declarations"  // the schema marks old fields deprecated; they are still read
#include "protos/json_form.h"

#include <google/protobuf/duration.pb.h>
#include <google/protobuf/timestamp.pb.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "core/serde/json.h"
#include "protos/codec_test_util.h"
#include "qor/xdr/endpoint/core.pb.h"
#include "qor/xdr/endpoint/endpoint.pb.h"
#include "qor/xdr/zoral/zoral_service.pb.h"

namespace zoral::protos {
namespace {

namespace ep = qor::xdr::endpoint;
namespace pb = google::protobuf;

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
           {-1, 0, "1969-12-31T23:59:59Z"},
           {0, 1500000, "1970-01-01T00:00:00.001500Z"},
           {0, 120000000, "1970-01-01T00:00:00.120Z"},
           {0, 5, "1970-01-01T00:00:00.000000005Z"},
           {0, 5000000, "1970-01-01T00:00:00.005Z"},
           {0, 2000, "1970-01-01T00:00:00.000002Z"},
           {0, 1000, "1970-01-01T00:00:00.000001Z"},
           {0, 1500, "1970-01-01T00:00:00.000001500Z"},
           {1, -1, "1970-01-01T00:00:00.999999999Z"},
           {0, 1000000000, "1970-01-01T00:00:01Z"},
           {0, 1500000000, "1970-01-01T00:00:01.500Z"},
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

struct FormCase {
  std::string_view type, text;  // the message in text format
  std::string_view json;        // the whole form, or a part of it when `part` is set
  bool part = false;
};

// Every key always present, absent values null, oneofs under their own name.
TEST(JsonForm, EventModelAndServiceMessageForms) {
  for (const FormCase& c : std::initializer_list<FormCase>{
           {"qor.xdr.endpoint.MmapFlags", "", R"({"raw_value":0,"platform":null})"},
           {"qor.xdr.endpoint.MmapFlags", "linux {}", R"({"raw_value":0,"platform":{"Linux":{"raw_value":0,"map32bit":false,)", true},
           {"qor.xdr.endpoint.Accounting", "windows {}", R"({"platform":{"Windows":{}}})"},
           {"qor.xdr.endpoint.Hash", "algorithm: 3", R"({"algorithm":3,"data":""})"},
           {"qor.xdr.endpoint.ProcessCreate", "", R"({"target":null,"arguments":null,"environment":null})"},
           {"qor.xdr.endpoint.ProcessCreate", "arguments: ''", R"({"target":null,"arguments":"","environment":null})"},
           {"qor.xdr.endpoint.DnsOption", R"(data: "\000\377")", R"({"code":"","data":[0,255]})"},
           {"qor.xdr.endpoint.DnsQuestion", "", R"({"name":"","type":"","class":""})"},
           {"qor.xdr.endpoint.ProcessEnvSet", "", R"({"name":"","value":"","override":false})"},
           {"qor.xdr.endpoint.DnsSoa", "", R"("expire":0,"minimu":0})", true},
           {"qor.xdr.endpoint.Dns", "",
            R"({"id":0,"qr":false,"opcode":"","aa":null,"tc":null,"rd":null,"ra":null,"response_code":null,)"
            R"("response_status":null,"questions":[],"answers":[],"authorities":[],"additionals":[],"content":""})"},
           {"qor.xdr.endpoint.Event", "event_type: 9007199254740993", R"("event_type":9007199254740993,)", true},
           {"qor.xdr.endpoint.File", "",
            R"({"path":"","permissions":null,"attributes":null,"user":null,"group":null,"volume":null,"file_size":0,)"
            R"("type":0,"current_working_directory":null,"root_path":null,"containing_dir":null,"name":null,"platform":null})"},
           {"qor.xdr.endpoint.File", "linux { inode: 7 }", R"("platform":{"Linux":{"inode":7,"ns_relative_path":null}}})", true},
           {"qor.xdr.endpoint.File", "type: 42", R"("type":42,)", true},
           {"qor.xdr.endpoint.User", "linux {}", R"("platform":{"Linux":{}}})", true},
           {"qor.xdr.endpoint.Process", "process_id: -1", R"("process_id":-1,)", true},
           {"qor.xdr.endpoint.EventData", "user_authorization {}",
            R"({"platform_event":{"UserAuthorization":{"user":null,"success":false,"session":null,"accounting":null}}})"},
           {"qor.xdr.endpoint.EventData", "error {}", R"({"platform_event":{"Error":{"message":"","debug_info":null}}})"},
           {"qor.xdr.endpoint.EventData", "heartbeat {}",
            R"({"platform_event":{"Heartbeat":{"agent":null,"hardware":null,"system":null}}})"},
           {"qor.xdr.endpoint.EventData", "", R"({"platform_event":null})"},
           {"qor.xdr.endpoint.NetworkConnection", "", R"("bytes_transmitted":null,"bytes_received":null})", true},
           {"qor.xdr.endpoint.NetworkConnection", "bytes_transmitted: 18446744073709551615",
            R"("bytes_transmitted":18446744073709551615,)", true},
           {"qor.xdr.endpoint.Volume", "", R"({"volume_name":null,"volume_id":null,"filesystem":""})"},
           {"qor.xdr.endpoint.NetworkEndpoint", "", R"({"address":"","port":0,"mask":null})"},
           {"qor.xdr.endpoint.ProcessCredentialsChanged", "new_linux {}",
            R"({"new_user":null,"new_group":null,"old_user":null,"old_group":null,"new_platform":{"NewLinux":{)", true},
           {"qor.xdr.endpoint.Destination", "new_path {}", R"({"destination":{"NewPath":{"directory":null,"filename":""}}})"},
           {"qor.xdr.zoral.LoadSigmaRulesResponse", "", "{}"},
           {"qor.xdr.zoral.StartReportStreamingRequest", "", "{}"},
           {"qor.xdr.zoral.GetReportsRequest", "", R"({"count":0})"},
           {"qor.xdr.zoral.ZoralResponse", "", R"({"response":null})"},
           {"qor.xdr.zoral.ZoralResponse", "response: ''", R"({"response":""})"},
           {"qor.xdr.zoral.ZoralBytesResponse", R"(response: "\000\377")", R"({"response":[0,255]})"},
           {"qor.xdr.zoral.ReportsResponse", "", R"({"reports":[]})"},
           {"qor.xdr.zoral.ReportsResponse", "reports: 'a' reports: ''", R"({"reports":[[97],[]]})"},
           {"qor.xdr.zoral.CmdRequest", "", R"({"request":null})"},
           {"qor.xdr.zoral.CmdRequest", "get_proc_info_by_pid { process_id: 5 hostname: 'h' }",
            R"({"request":{"GetProcInfoByPid":{"process_id":5,"hostname":"h"}}})"},
           {"qor.xdr.zoral.SolvaneVerdict", "file_verdict { path: 'p' }",
            R"({"solvane_verdict":{"FileVerdict":{"path":"p","sha1":"","machine_id":null,"verdict":""}}})"},
           {"qor.xdr.zoral.InfoResponse", "cpu_usage: 4294967295 memory_usage: 18446744073709551615",
            R"({"queued":0,"schemas":[],"version":"","binary_file_hash":"","cpu_usage":4294967295,"memory_usage":18446744073709551615})"},
           {"qor.xdr.zoral.ProcessEventRequest", "events {}", R"({"event":null})"},
           {"qor.xdr.zoral.GetRegValueCmdRequest", "", R"({"key_name":"","value_name":"","hostname":""})"},
       }) {
    auto m = testing::from_text(c.type, c.text);
    ASSERT_NE(m, nullptr) << c.type << " " << c.text;
    const std::string json = to_json(*m);
    if (c.part) {
      EXPECT_NE(json.find(c.json), std::string::npos) << c.type << " " << c.text << "\n" << json;
    } else {
      EXPECT_EQ(json, c.json) << c.type << " " << c.text;
    }
  }
}

// The value-tree form is the same object with its keys in byte order.
TEST(JsonForm, ValueTreeSortsTheKeys) {
  struct Case {
    std::string_view type, text, tree;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"qor.xdr.endpoint.Event", "",
            R"({"cert_name":"","data":null,"event_id":"","event_type":0,"host":null,"parent_event_id":null,)"
            R"("process":null,"source":null,"time":null})"},
           {"google.protobuf.Duration", "seconds: 5", R"({"nanos":0,"seconds":5})"},
           {"qor.xdr.endpoint.StatFs", "", R"({"mount_flags":null,"mount_source":"","mount_target":"","owner":null,"type_name":""})"},
       }) {
    auto m = testing::from_text(c.type, c.text);
    ASSERT_NE(m, nullptr) << c.type;
    auto tree = serde::parse_json(to_json(*m));
    ASSERT_TRUE(tree) << c.type;
    serde::to_value_tree(*tree);
    std::string out;
    serde::write_value(out, *tree);
    EXPECT_EQ(out, c.tree) << c.type;
  }
}

// A oneof's value in JSON text fails as the text reader does; read from a parsed tree it
// fails with the variant reader's expectations.
TEST(JsonForm, OneofRefusalsInTextAndInTrees) {
  struct Case {
    std::string_view platform, text_error, tree_error;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"5", "expected value at line 1 column 24", "invalid type: integer `5`, expected string or map"},
           {"[]", "expected value at line 1 column 24", "invalid type: sequence, expected string or map"},
           {"{}", "expected value at line 1 column 25", "invalid value: map, expected map with a single key"},
           {R"({"Linux":{},"Windows":{}})", "expected value at line 1 column 34",
            "invalid value: map, expected map with a single key"},
           {R"("Linux")", "invalid type: unit variant, expected newtype variant at line 1 column 30",
            "invalid type: unit variant, expected newtype variant"},
           {R"({"Solaris":{}})", "unknown variant `Solaris`, expected one of `Windows`, `Linux`, `Macos` at line 1 column 33",
            "unknown variant `Solaris`, expected one of `Windows`, `Linux`, `Macos`"},
       }) {
    const std::string text = R"({"name":"a","platform":)" + std::string(c.platform) + "}";
    auto r = from_json<ep::User>(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().message(), c.text_error) << text;
    auto tree = serde::parse_json(text);
    ASSERT_TRUE(tree) << text;
    serde::Ctx ctx(serde::Policy::value_tree());
    ep::User user;
    EXPECT_FALSE(read_json(*tree, user, ctx)) << text;
    EXPECT_EQ(ctx.error.message(), c.tree_error) << text;
  }
}

TEST(JsonForm, ServiceReadersNameTheStructure) {
  auto info = from_json<qor::xdr::zoral::InfoResponse>("5");
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().message(), "invalid type: integer `5`, expected struct InfoResponse at line 1 column 1");
  auto cmd = from_json<qor::xdr::zoral::CmdRequest>("[]");
  ASSERT_FALSE(cmd);
  EXPECT_EQ(cmd.error().message(), "invalid length 0, expected struct CmdRequest with 1 element at line 1 column 2");
  auto bytes = from_json<qor::xdr::zoral::ZoralBytesResponse>("true");
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().message(), "invalid type: boolean `true`, expected struct ZoralBytesResponse at line 1 column 4");
  auto user = from_json<ep::UserAuthrization>(R"({"user":null})");
  ASSERT_FALSE(user);
  EXPECT_EQ(user.error().message(), "missing field `success` at line 1 column 13");
  auto added = from_json<ep::UserAdded>(R"({"accounting":null})");
  ASSERT_TRUE(added) << added.error().message();
  EXPECT_FALSE(added->has_user());
}

// ---- a message read from a packed message's set-aside entries

// Reads a tree as the entries of a packed message that came before its "@type": the
// message, or null with the refusal's text in `error`.
std::unique_ptr<pb::Message> read_packed(std::string_view type, const serde::Value& tree, std::string& error) {
  auto m = testing::make(type);
  EXPECT_NE(m, nullptr) << type;
  serde::Ctx ctx(serde::Policy::packed());
  if (read_json(tree, *m, ctx)) return m;
  error = ctx.error.message();
  return nullptr;
}

std::unique_ptr<pb::Message> read_packed(std::string_view type, std::string_view json, std::string& error) {
  auto tree = serde::parse_json(json);
  EXPECT_TRUE(tree) << json;
  return read_packed(type, *tree, error);
}

std::unique_ptr<pb::Message> packed_ok(std::string_view type, std::string_view json) {
  std::string error;
  auto m = read_packed(type, json, error);
  EXPECT_NE(m, nullptr) << type << " " << json << ": " << error;
  return m;
}

std::string packed_error(std::string_view type, std::string_view json) {
  std::string error;
  EXPECT_EQ(read_packed(type, json, error), nullptr) << type << " " << json;
  return error;
}

constexpr std::string_view kInfo =
    R"({"queued":1,"schemas":["a"],"version":"v","binary_file_hash":"h","cpu_usage":2,"memory_usage":3})";

TEST(PackedEntries, MessageMapAndSequenceForms) {
  auto info = packed_ok("qor.xdr.zoral.InfoResponse", kInfo);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->ShortDebugString(),
            "queued: 1 schemas: \"a\" version: \"v\" binary_file_hash: \"h\" cpu_usage: 2 memory_usage: 3");
  for (std::string_view same : {
           R"({"memory_usage":3,"cpu_usage":2,"binary_file_hash":"h","version":"v","schemas":["a"],"queued":1})",
           R"([1,["a"],"v","h",2,3])",
           R"({"uptime":{"a":[1,{"b":null}]},"queued":1,"schemas":["a"],"version":"v","binary_file_hash":"h","cpu_usage":2,"memory_usage":3,"uptime":5})",
       }) {
    auto other = packed_ok("qor.xdr.zoral.InfoResponse", same);
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(pb::util::MessageDifferencer::Equals(*info, *other)) << same;
  }
}

TEST(PackedEntries, RefusalsCarryTheInnermostText) {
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
           {"qor.xdr.endpoint.Hash", R"(2.0)", "invalid type: floating point `2`, expected struct Hash"},
           {"qor.xdr.endpoint.Session", R"(null)", "invalid type: unit value, expected struct Session"},
           {"qor.xdr.endpoint.windows.Session", R"(true)", "invalid type: boolean `true`, expected struct Session"},
           {"qor.xdr.endpoint.linux.DockerContainer", R"({"mounts":[{"mount_type":"bind"}]})",
            "missing field `name`"},
           {"qor.xdr.endpoint.linux.User", "[1,2]", "invalid length 2, expected 0 elements in sequence"},
           {"qor.xdr.endpoint.NetworkConnection", R"({"local":null,"local":null})", "duplicate field `local`"},
           {"google.protobuf.Timestamp", R"("2024-01-01T00:00:00")",
            "Failed to parse 2024-01-01T00:00:00 as datetime: ParseError(TooShort)"},
           {"google.protobuf.Timestamp", R"(5)", "invalid type: integer `5`, expected Timestamp in RFC3339 format"},
           {"google.protobuf.Duration", R"({"seconds":1,"seconds":2})", "duplicate field `seconds`"},
           {"google.protobuf.Duration", R"("5s")", "invalid type: string \"5s\", expected struct Duration"},
           {"google.protobuf.Duration", R"([1,2,3])", "invalid length 3, expected 2 elements in sequence"},
       }) {
    EXPECT_EQ(packed_error(c.type, c.json), c.error) << c.type << " " << c.json;
  }
}

TEST(PackedEntries, OptionalAndEmptyForms) {
  auto del = packed_ok("qor.xdr.endpoint.FileDelete", "{}");
  ASSERT_NE(del, nullptr);
  EXPECT_EQ(del->ByteSizeLong(), 0u);
  EXPECT_NE(packed_ok("qor.xdr.endpoint.NetworkConnection", "{}"), nullptr);
  EXPECT_NE(packed_ok("qor.xdr.endpoint.linux.User", R"({"a":1,"b":[{"c":null}]})"), nullptr);
  EXPECT_NE(packed_ok("qor.xdr.endpoint.linux.User", "[]"), nullptr);

  auto exec = packed_ok("qor.xdr.endpoint.ProcessExec",
                        R"({"target":null,"arguments":"","environment":"","raw_arguments":[104,105],"raw_environment":[]})");
  ASSERT_NE(exec, nullptr);
  const auto& e = static_cast<const ep::ProcessExec&>(*exec);
  EXPECT_EQ(e.GetReflection()->GetString(e, e.GetDescriptor()->FindFieldByName("raw_arguments")), "hi");
  EXPECT_FALSE(e.has_target());

  auto file = packed_ok("qor.xdr.endpoint.File",
                        R"({"path":"/a","file_size":7,"r#type":1,"type":2,"platform":{"Linux":{"inode":9,"ns_relative_path":"x"}}})");
  ASSERT_NE(file, nullptr);
  const auto& f = static_cast<const ep::File&>(*file);
  EXPECT_EQ(f.path(), "/a");
  EXPECT_EQ(f.type(), 2);  // "r#type" is not a key; "type" is
  EXPECT_EQ(f.linux().inode(), 9u);

  auto ts = packed_ok("google.protobuf.Timestamp", R"("1969-12-31T23:59:59.5Z")");
  ASSERT_NE(ts, nullptr);
  EXPECT_EQ(ts->ShortDebugString(), "seconds: -1 nanos: 500000000");
  ts = packed_ok("google.protobuf.Timestamp", R"("2024-01-01 00:00:00+03:00")");
  ASSERT_NE(ts, nullptr);
  EXPECT_EQ(static_cast<const pb::Timestamp&>(*ts).seconds(), 1704067200 - 3 * 3600);

  struct Dur {
    std::string_view json;
    int64_t seconds;
    int32_t nanos;
  };
  for (const Dur& d : std::initializer_list<Dur>{
           {"{}", 0, 0}, {"[]", 0, 0}, {"[4]", 4, 0}, {R"({"seconds":5})", 5, 0}, {R"({"nanos":-3,"x":{}})", 0, -3},
       }) {
    auto m = packed_ok("google.protobuf.Duration", d.json);
    ASSERT_NE(m, nullptr);
    const auto& du = static_cast<const pb::Duration&>(*m);
    EXPECT_EQ(du.seconds(), d.seconds) << d.json;
    EXPECT_EQ(du.nanos(), d.nanos) << d.json;
  }
}

// Buffered content can hold keys written as numbers: a field's or a variant's position.
TEST(PackedEntries, NumberKeysAndVariantIndexes) {
  auto numbered = [](serde::KeyKind kind, uint64_t n, serde::Value v) {
    serde::Member m;
    m.key_kind = kind;
    m.key_number = n;
    m.key = std::to_string(n);
    m.value = std::move(v);
    return m;
  };
  using serde::KeyKind;
  std::string error;
  serde::Value soa = serde::Value::object();
  soa.members.push_back(numbered(KeyKind::U64, 2, serde::Value::unsigned_(7)));   // serial
  soa.members.push_back(numbered(KeyKind::U64, 99, serde::Value::string("x")));  // ignored
  soa.members.push_back(numbered(KeyKind::U64, 99, serde::Value::string("y")));  // ignored again
  EXPECT_EQ(read_packed("qor.xdr.endpoint.DnsSoa", soa, error), nullptr);
  EXPECT_EQ(error, "missing field `mname`");  // the other fields are required

  serde::Value signed_key = serde::Value::object();
  signed_key.members.push_back(numbered(KeyKind::I64, static_cast<uint64_t>(-1), serde::Value::string("x")));
  EXPECT_EQ(read_packed("qor.xdr.endpoint.DnsSoa", signed_key, error), nullptr);
  EXPECT_EQ(error, "invalid type: integer `-1`, expected field identifier");

  serde::Value platform = serde::Value::object();
  platform.members.push_back(numbered(KeyKind::U64, 3, serde::Value::object()));
  serde::Value file = serde::Value::object();
  file.set("platform", platform);
  EXPECT_EQ(read_packed("qor.xdr.endpoint.File", file, error), nullptr);
  EXPECT_EQ(error, "invalid value: integer `3`, expected variant index 0 <= i < 3");

  serde::Value new_path = serde::Value::object();
  new_path.set("filename", serde::Value::string("f"));
  serde::Value variant = serde::Value::object();
  variant.members.push_back(numbered(KeyKind::U8, 1, new_path));  // NewPath, by its index
  serde::Value dest = serde::Value::object();
  dest.set("destination", variant);
  auto ok = read_packed("qor.xdr.endpoint.Destination", dest, error);
  ASSERT_NE(ok, nullptr) << error;
  EXPECT_EQ(static_cast<const ep::Destination&>(*ok).new_path().filename(), "f");
}

}  // namespace
}  // namespace zoral::protos
