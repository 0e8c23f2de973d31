#include "protos/message_codec.h"

#include <gtest/gtest.h>
#include <google/protobuf/util/message_differencer.h>

#include "protos/codec_test_util.h"

namespace zoral::protos {
namespace {

using google::protobuf::util::MessageDifferencer;
using testing::from_text;
using testing::hex;
using testing::make;
using testing::nest;
using testing::unhex;

constexpr std::string_view kPrefix = "failed to decode Protobuf message: ";
const std::string kNotUtf8 = "invalid string value: data is not UTF-8 encoded";

// An unknown group (field 5) nested `depth` deep, with `inner` in the innermost.
std::string nested_groups(int depth, std::string_view inner = "") {
  std::string out;
  for (int i = 0; i < depth; ++i) out += '\x2B';
  out += inner;
  for (int i = 0; i < depth; ++i) out += '\x2C';
  return out;
}

// A Value holding a ListValue holding a Value ... `levels` messages below the outer Value.
std::string nested_values(int levels) {
  std::string body;  // innermost Value: empty
  for (int level = levels; level > 0; --level) {
    // Odd levels below the top are ListValues (field 6 of Value), even ones Values (field 1).
    body = nest(level % 2 == 1 ? 6 : 1, body);
  }
  return body;
}

// A FileCreate body as it arrives inside a ProcessEventRequest.
std::string in_request(std::string_view file_create_body) {
  return nest(1, nest(6, nest(200, file_create_body)));
}

struct DecodeFailure {
  std::string_view type;
  std::string input;  // raw bytes
  std::string text;   // the whole text form
};

TEST(MessageCodec, RefusesWhatTheEngineDoesNotAccept) {
  const std::string path5 =
      "File.path: FileCreate.file: EventData.platform_event: Event.data: ProcessEventRequest.event: ";
  const std::string outer3 = "EventData.platform_event: Event.data: ProcessEventRequest.event: ";
  const std::vector<DecodeFailure> cases = {
      {"qor.xdr.endpoint.Hash", unhex("00"), "invalid tag value: 0"},
      {"qor.xdr.endpoint.Hash", unhex("0F"), "invalid wire type value: 7"},
      {"qor.xdr.endpoint.Hash", unhex("07"), "invalid wire type value: 7"},
      {"qor.xdr.endpoint.Hash", unhex("06"), "invalid wire type value: 6"},
      {"qor.xdr.endpoint.Hash", unhex("01"), "invalid tag value: 0"},
      {"qor.xdr.endpoint.Hash", unhex("05"), "invalid tag value: 0"},
      {"qor.xdr.endpoint.Hash", unhex("80 80 80 80 10"), "invalid key value: 4294967296"},
      {"qor.xdr.endpoint.Hash", unhex("80"), "invalid varint"},
      {"qor.xdr.endpoint.Hash", unhex("80 80"), "invalid varint"},
      {"qor.xdr.endpoint.Hash", unhex("FF FF FF FF FF FF FF FF FF 02"), "invalid varint"},
      {"qor.xdr.endpoint.Hash", unhex("FF FF FF FF FF FF FF FF FF 01"), "invalid key value: 18446744073709551615"},
      {"qor.xdr.endpoint.Hash", unhex("FF FF FF FF FF FF FF FF FF FF FF"), "invalid varint"},
      {"qor.xdr.endpoint.Hash", unhex("08"), "Hash.algorithm: invalid varint"},
      {"qor.xdr.endpoint.Hash", unhex("12 05 61 62"), "Hash.data: buffer underflow"},
      {"qor.xdr.endpoint.Hash", unhex("10 01"), "Hash.data: invalid wire type: Varint (expected LengthDelimited)"},
      {"qor.xdr.endpoint.Hash", unhex("7C"), "unexpected end group tag"},
      {"qor.xdr.endpoint.Hash", unhex("7B 84 01"), "unexpected end group tag"},
      {"qor.xdr.endpoint.Hash", unhex("79 01 02"), "buffer underflow"},
      {"qor.xdr.endpoint.Hash", unhex("7D 01"), "buffer underflow"},
      {"qor.xdr.endpoint.NetworkConnection", unhex("0A 02 0A 05 61 62 63 64 65"),
       "NetworkConnection.local: delimited length exceeded"},
      {"qor.xdr.endpoint.NetworkConnection", unhex("0A 03 0A 01 FF"),
       "NetworkEndpoint.address: NetworkConnection.local: " + kNotUtf8},
      {"qor.xdr.endpoint.NetworkConnection", unhex("0A 09 0A 01"), "NetworkConnection.local: buffer underflow"},
      {"qor.xdr.endpoint.DnsQuestion", unhex("12 01 FF"), "DnsQuestion.r#type: " + kNotUtf8},
      {"qor.xdr.endpoint.DnsQuestion", unhex("12 02 ED A0"), "DnsQuestion.r#type: " + kNotUtf8},
      {"qor.xdr.endpoint.DnsQuestion", unhex("12 02 C0 80"), "DnsQuestion.r#type: " + kNotUtf8},
      {"qor.xdr.endpoint.linux.FileOpenOptions", unhex("10 01 12 00"),
       "FileOpenOptions.r#async: invalid wire type: LengthDelimited (expected Varint)"},
      {"qor.xdr.endpoint.ProcessEnvUnset", unhex("0A 01 80"), "ProcessEnvUnset.name: " + kNotUtf8},
      {"qor.xdr.endpoint.Destination", unhex("08 00"), "Destination.destination: invalid wire type: Varint (expected LengthDelimited)"},
      {"qor.xdr.zoral.ProcessEventRequest", unhex("08 01"),
       "ProcessEventRequest.event: invalid wire type: Varint (expected LengthDelimited)"},
      {"qor.xdr.zoral.ProcessEventRequest", in_request(unhex("18 01")),
       "FileCreate.file: " + outer3 + "invalid wire type: Varint (expected LengthDelimited)"},
      {"qor.xdr.zoral.ProcessEventRequest", in_request(nest(3, unhex("0A 01 FF"))), path5 + kNotUtf8},
      {"qor.xdr.zoral.ProcessEventRequest", in_request(nested_groups(98)), outer3 + "recursion limit reached"},
      {"qor.xdr.zoral.ProcessEventRequest", nested_groups(101), "recursion limit reached"},
      {"qor.xdr.zoral.ProcessEventRequest", nested_groups(100, unhex("08 01")), "recursion limit reached"},
      {"qor.xdr.zoral.ProcessJsonEventRequest", unhex("0A 01 FF"), "ProcessJsonEventRequest.batch: " + kNotUtf8},
      {"qor.xdr.zoral.GetReportsRequest", unhex("0A 00"),
       "GetReportsRequest.count: invalid wire type: LengthDelimited (expected Varint)"},
      {"qor.xdr.zoral.LoadSigmaRulesRequest", nest(2, unhex("0A 01 61")) + nest(2, unhex("12 01 FF")),
       "SigmaRuleInput.source: LoadSigmaRulesRequest.rules: " + kNotUtf8},
      {"qor.xdr.zoral.SolvaneVerdict", unhex("08 00"),
       "SolvaneVerdict.solvane_verdict: invalid wire type: Varint (expected LengthDelimited)"},
      {"qor.xdr.endpoint.User", unhex("38 00"), "User.platform: invalid wire type: Varint (expected LengthDelimited)"},
      {"qor.xdr.endpoint.File", unhex("22 02 38 00"),
       "User.platform: File.user: invalid wire type: Varint (expected LengthDelimited)"},
      {"google.protobuf.StringValue", unhex("0A 01 FF"), kNotUtf8},
      {"google.protobuf.Empty", unhex("0A 00 00"), "invalid tag value: 0"},
      {"google.protobuf.Any", unhex("0A 01 FF"), "Any.type_url: " + kNotUtf8},
      {"google.protobuf.Struct", nest(1, unhex("0A 01 FF")), "Struct.fields: " + kNotUtf8},
      {"google.protobuf.Value", nested_values(101), "recursion limit reached"},
  };
  for (const auto& c : cases) {
    auto message = make(c.type);
    ASSERT_NE(message, nullptr) << c.type;
    auto s = merge_from_bytes(*message, c.input);
    ASSERT_FALSE(s.ok()) << c.type << " " << hex(c.input);
    if (c.text == "recursion limit reached" && c.type == "google.protobuf.Value") {
      EXPECT_EQ(s.error().description, c.text);
      continue;
    }
    EXPECT_EQ(s.error().text(), std::string(kPrefix) + c.text) << c.type << " " << hex(c.input);
  }
}

struct DecodeSuccess {
  std::string_view type;
  std::string input;
  std::string_view expected;  // text format
};

TEST(MessageCodec, AcceptsMergesAndDropsWhatItDoesNotKnow) {
  const std::vector<DecodeSuccess> cases = {
      {"qor.xdr.endpoint.Hash", "", ""},
      {"qor.xdr.endpoint.Hash", unhex("08 96 01"), "algorithm: 150"},
      {"qor.xdr.endpoint.Hash", unhex("08 11"), "algorithm: 17"},
      {"qor.xdr.endpoint.Hash", unhex("78 01"), ""},
      {"qor.xdr.endpoint.Hash", unhex("08 80 00"), ""},
      {"qor.xdr.endpoint.Hash", unhex("08 80 80 80 80 80 80 80 80 00"), ""},
      {"qor.xdr.endpoint.Hash", unhex("12 01 61 12 01 62"), "data: 'b'"},
      // unknown tags of every wire type, and a closed group with nested fields
      {"qor.xdr.endpoint.Hash",
       unhex("98 06 05 99 06 01 02 03 04 05 06 07 08 9A 06 01 00 9D 06 01 02 03 04 9B 06 08 01 12 00 9C 06 08 02"),
       "algorithm: 2"},
      {"qor.xdr.endpoint.NetworkConnection", unhex("0A 03 0A 01 61 0A 02 10 05"),
       "local { address: 'a' port: 5 }"},
      {"qor.xdr.endpoint.NetworkConnection", unhex("0A 00"), "local {}"},
      {"qor.xdr.endpoint.NetworkConnection", unhex("A0 01 00"), "bytes_transmitted: 0"},
      {"qor.xdr.endpoint.FileOpenOptions", unhex("4A 00 5A 00"), "windows {}"},
      {"qor.xdr.endpoint.FileOpenOptions", unhex("4A 03 A0 01 07 4A 02 08 01"), "linux { raw_value: 7 accmode: true }"},
      {"qor.xdr.endpoint.Destination", nest(1, unhex("0A 01 61")) + nest(2, ""), "new_path {}"},
      {"qor.xdr.endpoint.EventData", nest(3005, unhex("0A 00")), ""},
      {"qor.xdr.endpoint.EventData", nest(3004, ""), "windows_registry_delete_value_key {}"},
      {"qor.xdr.endpoint.EventData", nest(105, unhex("08 01")) + nest(200, ""), "file_create {}"},
      {"qor.xdr.endpoint.linux.heartbeat.AgentModules", unhex("08 01 28 02 50 01"), "process_monitor: BPF_PROGRAM_STATUS_LOADED"},
      {"qor.xdr.endpoint.heartbeat.AgentFeatures", unhex("1A 00 08 00"), "detection: false"},
      {"qor.xdr.zoral.ProcessEventRequest", nest(2, ""), ""},
      {"qor.xdr.zoral.ProcessEventRequest", nest(1, unhex("0A 01 61")) + nest(1, unhex("42 01 62")),
       "event { event_id: 'a' cert_name: 'b' }"},
      {"qor.xdr.zoral.ProcessEventRequest", nested_groups(100), ""},
      {"qor.xdr.zoral.ProcessEventRequest", in_request(nested_groups(97)), "event { data { file_create {} } }"},
      {"qor.xdr.zoral.LoadSigmaRulesRequest", nest(2, "") + nest(2, unhex("0A 01 61")) + nest(2, ""),
       "rules {} rules { name: 'a' } rules {}"},
      {"qor.xdr.zoral.CheckMarkFiltersRequest", unhex("0A 01 61 0A 01 62"), "cert_name: 'b'"},
      {"qor.xdr.endpoint.ProcessCreate", unhex("12 00"), "arguments: ''"},
      {"qor.xdr.endpoint.linux.Creds", unhex("18 81 80 80 80 10"), "uid: 1"},
      {"qor.xdr.endpoint.linux.Ptrace", unhex("10 B9 60"), "request: 12345"},
      {"qor.xdr.endpoint.ProcessEnvSet", unhex("18 02"), "override: true"},
      {"qor.xdr.endpoint.ProcessExit", unhex("08 FF FF FF FF 0F"), "exit_code: -1"},
      {"qor.xdr.endpoint.ProcessExit", unhex("08 FF FF FF FF FF FF FF FF FF 01"), "exit_code: -1"},
      {"google.protobuf.Empty", unhex("08 01 12 00"), ""},
      {"qor.xdr.endpoint.FileCreate", nest(3, ""), "file {}"},
      {"qor.xdr.endpoint.FileCreate", nest(3, unhex("0A 01 61")) + nest(3, unhex("92 01 01 6E")), "file { path: 'a' name: 'n' }"},
      {"qor.xdr.endpoint.FileCreate", unhex("98 06 01") + nest(3, unhex("0A 01 61")), "file { path: 'a' }"},
      {"qor.xdr.endpoint.Destination", nest(1, unhex("0A 01 61")) + nest(1, unhex("92 01 01 6E")),
       "file { path: 'a' name: 'n' }"},
      {"qor.xdr.endpoint.NetworkEndpoint", unhex("10 80 80 80 80 10"), ""},
      {"qor.xdr.endpoint.DnsQuestion", unhex("0A 01 61 0A 01 62"), "name: 'b'"},
      {"qor.xdr.zoral.StartReportStreamingRequest", unhex("08 01 12 01 FF 1D 01 02 03 04"), ""},
      {"qor.xdr.zoral.CmdRequest", nest(1, "") + nest(2, ""), "get_file_content {}"},
      {"qor.xdr.zoral.CmdRequest", nest(1, unhex("0A 01 61 12 01 68")) + nest(1, unhex("0A 01 62")),
       "get_file_info { file_path: 'b' hostname: 'h' }"},
      {"qor.xdr.zoral.ReportsResponse", unhex("0A 01 61 0A 00 0A 01 62"), "reports: 'a' reports: '' reports: 'b'"},
      {"qor.xdr.endpoint.User", nest(9, "") + nest(7, ""), "windows {}"},
      {"qor.xdr.endpoint.User", nest(9, "") + nest(9, ""), "macos {}"},
      {"qor.xdr.endpoint.MmapFlags", nest(2, unhex("08 05")) + nest(2, ""), "windows { raw_value: 5 }"},
      {"qor.xdr.endpoint.User", nest(7, unhex("08 01 12 01 61")), "windows {}"},
      {"google.protobuf.StringValue", unhex("0A 01 61"), "value: 'a'"},
      {"google.protobuf.Struct",
       nest(1, unhex("0A 01 6B") + nest(2, unhex("11 00 00 00 00 00 00 F0 3F"))) +
           nest(1, unhex("0A 01 6B") + nest(2, unhex("20 01"))) + nest(1, nest(2, unhex("08 05"))),
       "fields { key: 'k' value { bool_value: true } } fields { key: '' value { null_value: 5 } }"},
      {"google.protobuf.Value", unhex("20 01 1A 01 61"), "string_value: 'a'"},
      {"google.protobuf.Value", unhex("11 00 00 00 00 00 00 00 00"), "number_value: 0"},
      {"google.protobuf.ListValue", nest(1, unhex("20 01")) + nest(1, ""), "values { bool_value: true } values {}"},
      {"google.protobuf.Value", nested_values(100), ""},
  };
  for (const auto& c : cases) {
    auto message = make(c.type);
    ASSERT_NE(message, nullptr) << c.type;
    auto s = merge_from_bytes(*message, c.input);
    ASSERT_TRUE(s.ok()) << c.type << " " << hex(c.input) << ": " << s.error().text();
    if (c.type == "google.protobuf.Value" && c.expected.empty()) continue;  // depth case
    auto expected = from_text(c.type, c.expected);
    ASSERT_NE(expected, nullptr) << c.expected;
    EXPECT_TRUE(MessageDifferencer::Equals(*message, *expected))
        << c.type << " " << hex(c.input) << "\n got: " << message->ShortDebugString();
    EXPECT_TRUE(message->GetReflection()->GetUnknownFields(*message).empty()) << c.type;
  }
}

TEST(MessageCodec, FailedMergesLeaveTheFieldsAsTheRulesSay) {
  // A failed text is left empty; failed bytes keep their old value.
  auto hash = from_text("qor.xdr.endpoint.DnsQuestion", "type: 'old'");
  ASSERT_FALSE(merge_from_bytes(*hash, unhex("12 01 FF")).ok());
  EXPECT_EQ(hash->ShortDebugString(), "");
  auto exec = from_text("qor.xdr.endpoint.ProcessExec", "raw_arguments: 'old'");
  ASSERT_FALSE(merge_from_bytes(*exec, unhex("22 05 61")).ok());
  EXPECT_EQ(exec->ShortDebugString(), "raw_arguments: \"old\"");
  // A failing variant leaves the earlier one in place.
  auto opts = from_text("qor.xdr.endpoint.FileOpenOptions", "linux { raw_value: 3 }");
  ASSERT_FALSE(merge_from_bytes(*opts, nest(11, unhex("08"))).ok());
  EXPECT_EQ(opts->ShortDebugString(), "linux { raw_value: 3 }");
  auto user = from_text("qor.xdr.endpoint.User", "macos { uuid: 'u' }");
  ASSERT_FALSE(merge_from_bytes(*user, unhex("3A 05 08")).ok());
  EXPECT_EQ(user->ShortDebugString(), "macos { uuid: \"u\" }");
  // A list element whose body fails is not appended.
  auto iface = make("qor.xdr.endpoint.NetworkInterface");
  ASSERT_FALSE(merge_from_bytes(*iface, nest(1, unhex("0A 01 61")) + nest(1, unhex("0A 01 FF"))).ok());
  EXPECT_EQ(iface->ShortDebugString(), "addresses { address: \"a\" }");
  // A nested record is made present before its wire type is tested.
  auto conn = make("qor.xdr.endpoint.NetworkConnection");
  ASSERT_FALSE(merge_from_bytes(*conn, unhex("08 01")).ok());
  EXPECT_EQ(conn->ShortDebugString(), "local { }");
}

struct EncodeCase {
  std::string_view type;
  std::string_view text;
  std::string_view bytes;  // hex
};

TEST(MessageCodec, EncodesTheEngineBytes) {
  const std::vector<EncodeCase> cases = {
      {"qor.xdr.endpoint.Hash", "", ""},
      {"qor.xdr.endpoint.Hash", "algorithm: -1 data: 'abc'", "08 FF FF FF FF FF FF FF FF FF 01 12 03 61 62 63"},
      {"qor.xdr.endpoint.FilePermissions", "execute: false", "20 00"},
      {"qor.xdr.endpoint.NetworkConnection", "bytes_transmitted: 0", "A0 01 00"},
      {"qor.xdr.endpoint.Volume", "volume_name: ''", "0A 00"},
      {"qor.xdr.endpoint.FileAttributes", "windows {}", "2A 00"},
      {"qor.xdr.endpoint.EventData", "process_exit { exit_code: -1 }",
       "CA 06 0B 08 FF FF FF FF FF FF FF FF FF 01"},
      {"qor.xdr.endpoint.EventData", "process_exit {}", "CA 06 00"},
      {"qor.xdr.endpoint.EventData", "windows_registry_delete_value_key {}", "E2 BB 01 00"},
      {"qor.xdr.endpoint.EventData", "windows_etw_dns {}", ""},
      {"qor.xdr.endpoint.File", "permissions {}", "12 00"},
      {"qor.xdr.endpoint.UserAdded", "accounting { windows {} }", "12 02 3A 00"},
      {"qor.xdr.endpoint.macos.Process", "platform_binary: false", "08 00"},
      {"qor.xdr.endpoint.linux.MmapFlags", "raw_value: 1 map32bit: true", "08 01 A8 01 01"},
      {"qor.xdr.endpoint.heartbeat.OperationSystem", "system_name: 'x' macos {}", "4A 00 42 01 78"},
      {"qor.xdr.endpoint.heartbeat.OperationSystemVersion", "build_number: 0", "20 00"},
      {"qor.xdr.endpoint.Event", "parent_event_id: 'p' cert_name: 'c' event_id: 'e'", "0A 01 65 42 01 63 52 01 70"},
      {"qor.xdr.endpoint.Event", "data {}", "32 00"},
      {"qor.xdr.endpoint.Event", "source: ''", "3A 00"},
      {"qor.xdr.endpoint.Event", "parent_event_id: ''", "52 00"},
      {"qor.xdr.endpoint.Event", "event_type: -1", "28 FF FF FF FF FF FF FF FF FF 01"},
      {"qor.xdr.endpoint.Event", "time {} host { boot_time {} }", "12 02 1A 00 1A 00"},
      {"qor.xdr.endpoint.windows.Process", "session_id: 7", "30 07"},
      {"qor.xdr.endpoint.heartbeat.AgentFeatures",
       "detection: false network_isolation: false remote_shell: false update: false "
       "triage_execute_commands: false collect_artifacts: false windows {}",
       "08 00 10 00 30 00 38 00 40 00 48 00"},
      {"qor.xdr.endpoint.linux.heartbeat.AgentModules", "uprobe: 1 procmon: 1 pam: 2", "20 01"},
      {"qor.xdr.endpoint.linux.MemoryRegion", "start: 1 end: 0", "09 01 00 00 00 00 00 00 00"},
      {"qor.xdr.endpoint.DebugInfo", "stacktrace: '' stacktrace: 'a' linux {}", "0A 00 0A 01 61 52 00"},
      {"qor.xdr.zoral.ProcessEventRequest", "events {} event {}", "0A 00"},
      {"qor.xdr.zoral.LoadSigmaRulesRequest", "rules {}", "12 00"},
      {"qor.xdr.zoral.GetReportsRequest", "count: 300", "08 AC 02"},
      {"qor.xdr.zoral.ZoralResponse", "response: ''", "0A 00"},
      {"qor.xdr.zoral.ZoralResponse", "", ""},
      {"qor.xdr.zoral.InfoResponse", "memory_usage: 300", "30 AC 02"},
      {"qor.xdr.zoral.ReportsResponse", "reports: '' reports: 'ab'", "0A 00 0A 02 61 62"},
      {"qor.xdr.zoral.CmdRequest", "", ""},
      {"qor.xdr.zoral.InfoResponse", "schemas: ''", "12 00"},
      {"qor.xdr.endpoint.File", "root_path: ''", "82 01 00"},
      {"qor.xdr.endpoint.linux.MemoryRegion", "end: 1", "11 01 00 00 00 00 00 00 00"},
      {"qor.xdr.endpoint.EventData", "windows_registry_create_key {}", "C2 BB 01 00"},
      {"qor.xdr.endpoint.Accounting", "", ""},
      {"qor.xdr.endpoint.UserAdded", "accounting {}", "12 00"},
      {"qor.xdr.zoral.InfoResponse", "", ""},
      {"qor.xdr.zoral.ZoralBytesResponse", "response: ''", "0A 00"},
      {"qor.xdr.zoral.SolvaneFileVerdict", "machine_id: ''", "1A 00"},
      {"qor.xdr.zoral.SolvaneFileVerdict", "path: '' sha1: '' verdict: ''", ""},
      {"qor.xdr.zoral.RequestsResponse", "requests {}", "0A 00"},
      {"qor.xdr.zoral.LoadSigmaRulesRequest", "cert_name: '' rules { name: '' source: '' }", "12 00"},
      {"qor.xdr.endpoint.User", "windows {}", "3A 00"},
      {"qor.xdr.endpoint.User", "linux {}", "42 00"},
      {"qor.xdr.endpoint.MmapFlags", "windows { raw_value: 5 }", "12 02 08 05"},
      {"qor.xdr.endpoint.MmapFlags", "windows { raw_value: 0 }", "12 00"},
      {"qor.xdr.endpoint.Session", "windows {}", "62 00"},
      {"qor.xdr.endpoint.Session", "macos {}", "5A 00"},
      {"qor.xdr.endpoint.heartbeat.OperationSystemVersion", "build_string: ''", "2A 00"},
      {"qor.xdr.endpoint.UserAuthrization", "success: false", ""},
      {"qor.xdr.endpoint.UserAuthrization", "success: true", "10 01"},
      {"qor.xdr.endpoint.Dns", "aa: false", "20 00"},
      {"qor.xdr.endpoint.DnsResourceRecord", "soa {}", "52 00"},
      {"google.protobuf.Value", "number_value: 0", "11 00 00 00 00 00 00 00 00"},
      {"google.protobuf.Struct", "fields { key: '' value {} }", "0A 00"},
      {"google.protobuf.Struct", "fields { key: 'k' value { bool_value: true } }", "0A 07 0A 01 6B 12 02 20 01"},
      {"google.protobuf.Timestamp", "seconds: 1 nanos: -1", "08 01 10 FF FF FF FF FF FF FF FF FF 01"},
      {"google.protobuf.Any", "type_url: 'a' value: 'b'", "0A 01 61 12 01 62"},
  };
  for (const auto& c : cases) {
    auto message = from_text(c.type, c.text);
    ASSERT_NE(message, nullptr) << c.type << " " << c.text;
    const std::string bytes = encode_to_vector(*message);
    EXPECT_EQ(hex(bytes), hex(unhex(c.bytes))) << c.type << " " << c.text;
    EXPECT_EQ(encoded_len(*message), bytes.size()) << c.type << " " << c.text;
  }
}

TEST(MessageCodec, EncodesANestedField) {
  auto exit = from_text("qor.xdr.endpoint.ProcessExit", "exit_code: -1");
  std::string out = "x";
  encode_nested(105, *exit, out);
  EXPECT_EQ(hex(out), "78 CA 06 0B 08 FF FF FF FF FF FF FF FF FF 01");
}

TEST(MessageCodec, StripsWhatTheEngineDoesNotKnow) {
  auto request = from_text("qor.xdr.zoral.ProcessEventRequest",
                           "event { data { windows_etw_amsi {} } } events { event_id: 'x' }");
  strip_to_engine_form(*request);
  EXPECT_EQ(request->ShortDebugString(), "event { data { } }");
}

}  // namespace
}  // namespace zoral::protos
