// Golden wire forms of the event model: the bytes every peer exchanges for
// messages built here, read back by the generated code and by protoc itself.
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "qor/xdr/endpoint/core.pb.h"
#include "qor/xdr/endpoint/endpoint.pb.h"
#include "tests/support/temp_dir.h"

namespace {

namespace ep = qor::xdr::endpoint;
using google::protobuf::Message;
using google::protobuf::util::MessageDifferencer;

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 0xf];
  }
  return out;
}

std::string Unhex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

struct WireCase {
  std::string_view name;
  std::function<std::unique_ptr<Message>()> build;
  std::string_view hex;
};

template <typename T>
std::function<std::unique_ptr<Message>()> Build(std::function<void(T&)> fill) {
  return [fill] {
    auto m = std::make_unique<T>();
    fill(*m);
    return m;
  };
}

// The file sensor still reports a created file through the deprecated field.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void FillCreateAsSensor(ep::FileCreate& c) {
  c.mutable_destination()->mutable_file()->set_path("/a");
}
#pragma GCC diagnostic pop

const std::vector<WireCase>& RecordCases() {
  static const std::vector<WireCase> cases = {
      // 0 is the superuser's id: an optional zero is written.
      {"user root", Build<ep::User>([](ep::User& u) {
         u.set_identifier(0);
         u.set_name("root");
       }),
       "08001204726f6f74"},
      // A member without fields still counts: field 8 with an empty body.
      {"user linux member", Build<ep::User>([](ep::User& u) { u.mutable_linux(); }), "4200"},
      {"session linux then windows", Build<ep::Session>([](ep::Session& s) {
         s.mutable_linux();
         s.mutable_windows();
       }),
       "6200"},
      {"accounting without member", Build<ep::Accounting>([](ep::Accounting&) {}), ""},
      {"process parent uuid present and empty", Build<ep::Process>([](ep::Process& p) {
         p.set_process_id(0);
         p.set_parent_process_uuid("");
       }),
       "1200"},
      // Field 16 needs a two-byte tag.
      {"process cmdline only", Build<ep::Process>([](ep::Process& p) { p.set_cmdline("ls"); }),
       "8201026c73"},
      {"file create as the sensor fills it", Build<ep::FileCreate>(FillCreateAsSensor),
       "0a060a040a022f61"},
      {"destination new path replaces file", Build<ep::Destination>([](ep::Destination& d) {
         d.mutable_file()->set_path("/a");
         d.mutable_new_path()->set_filename("/b");
       }),
       "12041a022f62"},
      {"statfs numbers 8 to 12", Build<ep::StatFs>([](ep::StatFs& s) {
         s.mutable_owner();
         s.set_type_name("x");
         s.mutable_mount_flags();
         s.set_mount_source("s");
         s.set_mount_target("t");
       }),
       "42004a017852005a0173620174"},
      {"file close with empty hash",
       Build<ep::FileClose>([](ep::FileClose& c) { c.mutable_hash(); }), "1a00"},
      {"mmap flags linux after windows", Build<ep::MmapFlags>([](ep::MmapFlags& f) {
         f.mutable_windows();
         f.mutable_linux();
       }),
       "1a00"},
      // Negative 64-bit numbers take ten bytes.
      {"mmap negative address",
       Build<ep::ProcessMmap>([](ep::ProcessMmap& m) { m.set_address(-4096); }),
       "1080e0ffffffffffffff01"},
      {"exec as the sensor builds it", Build<ep::ProcessExec>([](ep::ProcessExec& e) {
         e.mutable_target()->set_process_id(7);
         e.mutable_group_info()->set_session_id(6);
       }),
       "0a02180732021006"},
      {"connection with zero counter", Build<ep::NetworkConnection>([](ep::NetworkConnection& c) {
         c.set_bytes_transmitted(0);
         c.mutable_remote()->set_port(0);
       }),
       "1200a00100"},
      // DNS names and TXT strings are bytes: no UTF-8 check.
      {"resource record with raw bytes", Build<ep::DnsResourceRecord>([](ep::DnsResourceRecord& r) {
         r.set_name("\xff\xfe");
         r.add_txts("\x80");
       }),
       "0a02fffe4a0180"},
  };
  return cases;
}

struct EventCase {
  std::string_view name;
  std::function<void(ep::Event&)> fill;
  std::string_view hex;
  std::string_view text;  // protoc's text form of the same bytes
  bool unknown = false;   // holds fields the text parser cannot name
};

const std::vector<EventCase>& EventCases() {
  static const std::vector<EventCase> cases = {
      {"event id and process",
       [](ep::Event& e) {
         e.set_event_id("E1");
         e.mutable_process()->set_process_id(42);
         e.mutable_process()->set_cmdline("x");
       },
       "0a0245312206182a82010178",
       "event_id: \"E1\"\n"
       "process {\n"
       "  process_id: 42\n"
       "  cmdline: \"x\"\n"
       "}\n"},
      // Fields go out by number, whatever their declaration order.
      {"whole envelope",
       [](ep::Event& e) {
         e.set_event_id("E2");
         e.set_parent_event_id("");
         e.mutable_time()->set_seconds(1700000000);
         e.mutable_host()->set_name("h");
         e.mutable_host()->set_machine_id("m");
         e.set_event_type(10200);
         e.mutable_data()->mutable_process_exit()->set_exit_code(3);
       },
       "0a02453212060a016812016d1a060880e2cfaa0628d84f3205ca060208035200",
       "event_id: \"E2\"\n"
       "host {\n"
       "  name: \"h\"\n"
       "  machine_id: \"m\"\n"
       "}\n"
       "time {\n"
       "  seconds: 1700000000\n"
       "}\n"
       "event_type: 10200\n"
       "data {\n"
       "  process_exit {\n"
       "    exit_code: 3\n"
       "  }\n"
       "}\n"
       "parent_event_id: \"\"\n"},
      {"file read",
       [](ep::Event& e) {
         e.mutable_data()->mutable_file_read()->mutable_target()->set_path("/etc/passwd");
       },
       "3212920d0f0a0d0a0b2f6574632f706173737764",
       "data {\n"
       "  file_read {\n"
       "    target {\n"
       "      path: \"/etc/passwd\"\n"
       "    }\n"
       "  }\n"
       "}\n"},
      {"process exec with group info",
       [](ep::Event& e) {
         auto* exec = e.mutable_data()->mutable_process_exec();
         exec->mutable_target()->set_process_id(7);
         exec->mutable_group_info()->set_group_id(5);
         exec->mutable_group_info()->set_session_id(6);
       },
       "320dc2060a0a021807320408051006",
       "data {\n"
       "  process_exec {\n"
       "    target {\n"
       "      process_id: 7\n"
       "    }\n"
       "    group_info {\n"
       "      group_id: 5\n"
       "      session_id: 6\n"
       "    }\n"
       "  }\n"
       "}\n"},
      {"connection established",
       [](ep::Event& e) {
         auto* nce = e.mutable_data()->mutable_network_connection_established();
         nce->mutable_connection()->mutable_remote()->set_address("1.2.3.4");
         nce->mutable_connection()->mutable_remote()->set_port(443);
         nce->set_direction(ep::NETWORK_DIRECTION_INBOUND);
       },
       "3215ea12120a0e120c0a07312e322e332e3410bb031002",
       "data {\n"
       "  network_connection_established {\n"
       "    connection {\n"
       "      remote {\n"
       "        address: \"1.2.3.4\"\n"
       "        port: 443\n"
       "      }\n"
       "    }\n"
       "    direction: NETWORK_DIRECTION_INBOUND\n"
       "  }\n"
       "}\n"},
      // The highest member number needs a three-byte tag.
      {"windows member",
       [](ep::Event& e) { e.mutable_data()->mutable_windows_etw_consumer_binding(); },
       "32049abc0100",
       "data {\n"
       "  windows_etw_consumer_binding {\n"
       "  }\n"
       "}\n"},
      // 9 is no field of Event, 99 neither: both are carried as they came.
      {"unknown fields",
       [](ep::Event& e) {
         e.set_event_id("E");
         auto* unknown = e.GetReflection()->MutableUnknownFields(&e);
         unknown->AddVarint(9, 7);
         unknown->AddLengthDelimited(99, std::string(1, '\0'));
       },
       "0a014548079a060100",
       "event_id: \"E\"\n"
       "9: 7\n"
       "99: \"\\000\"\n",
       true},
  };
  return cases;
}

TEST(EndpointWire, RecordsEncodeToGoldenBytes) {
  for (const WireCase& c : RecordCases()) {
    std::unique_ptr<Message> built = c.build();
    EXPECT_EQ(Hex(built->SerializeAsString()), c.hex) << c.name;
    std::unique_ptr<Message> decoded(built->New());
    ASSERT_TRUE(decoded->ParseFromString(Unhex(c.hex))) << c.name;
    EXPECT_TRUE(MessageDifferencer::Equals(*decoded, *built)) << c.name;
  }
}

TEST(EndpointWire, EventsEncodeToGoldenBytes) {
  for (const EventCase& c : EventCases()) {
    ep::Event built;
    c.fill(built);
    EXPECT_EQ(Hex(built.SerializeAsString()), c.hex) << c.name;
    ep::Event decoded;
    ASSERT_TRUE(decoded.ParseFromString(Unhex(c.hex))) << c.name;
    EXPECT_TRUE(MessageDifferencer::Equals(decoded, built)) << c.name;
    EXPECT_EQ(decoded.SerializeAsString(), Unhex(c.hex)) << c.name;
  }
}

// Runs the real protoc over the committed schema files with `input` on its
// standard input; yields its exit status and standard output.
struct ProtocRun {
  int status;
  std::string out;
};

ProtocRun RunProtoc(std::string_view mode, std::string_view input) {
  test_support::TempDir dir("endpoint-wire");
  const auto in_path = dir.Write("message.in", input);
  const auto out_path = dir / "message.out";
  std::string cmd =
      std::string("'") + PROTOC_BIN + "' " + std::string(mode) + "=qor.xdr.endpoint.Event";
  std::stringstream roots(WIRE_PROTO_ROOTS);
  for (std::string root; std::getline(roots, root, ':');) cmd += " '-I" + root + "'";
  cmd +=
      " qor/xdr/endpoint/endpoint.proto <'" + in_path.string() + "' >'" + out_path.string() + "'";
  const int status = std::system(cmd.c_str());
  std::ifstream out(out_path, std::ios::binary);
  std::stringstream text;
  text << out.rdbuf();
  return {status, text.str()};
}

TEST(EndpointWire, ProtocReadsTheSameBytes) {
  for (const EventCase& c : EventCases()) {
    const ProtocRun run = RunProtoc("--decode", Unhex(c.hex));
    ASSERT_EQ(run.status, 0) << c.name;
    EXPECT_EQ(run.out, c.text) << c.name;
  }
}

TEST(EndpointWire, ProtocWritesTheSameBytes) {
  for (const EventCase& c : EventCases()) {
    if (c.unknown) continue;
    const ProtocRun run = RunProtoc("--encode", c.text);
    ASSERT_EQ(run.status, 0) << c.name;
    EXPECT_EQ(Hex(run.out), c.hex) << c.name;
  }
}

}  // namespace
