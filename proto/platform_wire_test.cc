// Golden wire cases for the platform and heartbeat messages: what the agent
// encodes, that it decodes back equal, and that the reference protoc reads the
// same bytes from the committed schema files.
#include <gtest/gtest.h>

#include <google/protobuf/util/message_differencer.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "qor/xdr/endpoint/heartbeat.pb.h"
#include "qor/xdr/endpoint/linux/heartbeat.pb.h"
#include "qor/xdr/endpoint/macos/heartbeat.pb.h"
#include "qor/xdr/endpoint/macos/macos.pb.h"
#include "qor/xdr/endpoint/windows/heartbeat.pb.h"
#include "qor/xdr/endpoint/windows/windows.pb.h"

namespace {

namespace ep = qor::xdr::endpoint;
using google::protobuf::Message;
using google::protobuf::util::MessageDifferencer;

std::string Hex(const std::string& bytes) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::string Unhex(const std::string& text) {
  std::string out;
  std::istringstream in(text);
  std::string byte;
  while (in >> byte) out += static_cast<char>(std::stoi(byte, nullptr, 16));
  return out;
}

// Runs the reference compiler's decoder over `bytes`; returns its standard output.
std::string ProtocDecode(const std::string& type, const std::string& file, const std::string& bytes) {
  char path[] = "/tmp/platform_wire_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return "mkstemp failed";
  if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    close(fd);
    unlink(path);
    return "write failed";
  }
  close(fd);

  std::string command = std::string(PROTOC_BIN) + " --decode=" + type;
  std::istringstream roots(WIRE_PROTO_ROOTS);
  for (std::string root; std::getline(roots, root, ':');) {
    if (!root.empty()) command += " -I" + root;
  }
  command += " " + file + " < " + path + " 2>&1";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    int status = pclose(pipe);
    if (status != 0) out = "protoc failed: " + out;
  }
  unlink(path);
  return out;
}

struct WireCase {
  std::string name;
  std::string file;
  std::function<std::unique_ptr<Message>()> build;
  std::string hex;
  std::string text;  // protoc --decode output
};

std::vector<WireCase> Cases() {
  std::vector<WireCase> cases;

  cases.push_back({"windows process with session id", "qor/xdr/endpoint/windows/windows.proto",
                   [] {
                     auto m = std::make_unique<ep::windows::Process>();
                     m->set_show_window_flag(5);
                     m->set_amsi_result(0);  // present although zero
                     m->set_logon_id("a");
                     m->set_session_id(7);
                     return m;
                   },
                   "08 05 18 00 22 01 61 30 07",
                   "show_window_flag: 5\namsi_result: 0\nlogon_id: \"a\"\nsession_id: 7\n"});

  // The header is declared first but numbered 7; its time is declared first but numbered 4.
  cases.push_back({"etw dns with header and timestamp", "qor/xdr/endpoint/windows/windows.proto",
                   [] {
                     auto m = std::make_unique<ep::windows::EtwDns>();
                     auto* header = m->mutable_etw_header();
                     header->mutable_time()->set_seconds(1700000000);
                     header->mutable_time()->set_nanos(5);
                     header->set_process_id(4);
                     m->set_query_name("x.org");
                     return m;
                   },
                   "22 05 78 2E 6F 72 67 3A 0C 08 04 22 08 08 80 E2 CF AA 06 10 05",
                   "query_name: \"x.org\"\netw_header {\n  process_id: 4\n  time {\n    seconds: 1700000000\n"
                   "    nanos: 5\n  }\n}\n"});

  cases.push_back({"windows process absent optionals", "qor/xdr/endpoint/windows/windows.proto",
                   [] {
                     auto m = std::make_unique<ep::windows::Process>();
                     m->set_integrity_level(0);  // implicit zero is not written
                     m->set_logon_id("");
                     return m;
                   },
                   "", ""});

  cases.push_back({"macos process with a present false flag", "qor/xdr/endpoint/macos/macos.proto",
                   [] {
                     auto m = std::make_unique<ep::macos::Process>();
                     m->set_platform_binary(false);
                     return m;
                   },
                   "08 00", "platform_binary: false\n"});

  cases.push_back({"macos group uuid is field 3", "qor/xdr/endpoint/macos/macos.proto",
                   [] {
                     auto m = std::make_unique<ep::macos::Group>();
                     m->set_uuid("u");
                     return m;
                   },
                   "1A 01 75", "uuid: \"u\"\n"});

  cases.push_back({"macos mmap flags raw value is field 21", "qor/xdr/endpoint/macos/macos.proto",
                   [] {
                     auto m = std::make_unique<ep::macos::MmapFlags>();
                     m->set_raw_value(2);
                     // Deprecated, yet still written and read.
                     m->GetReflection()->SetBool(m.get(), m->GetDescriptor()->FindFieldByName("anon"), true);
                     return m;
                   },
                   "08 01 A8 01 02", "anon: true\nraw_value: 2\n"});

  cases.push_back({"agent features, six flags present and false", "qor/xdr/endpoint/heartbeat.proto",
                   [] {
                     auto m = std::make_unique<ep::heartbeat::AgentFeatures>();
                     m->set_detection(false);
                     m->set_network_isolation(false);
                     m->set_remote_shell(false);
                     m->set_update(false);
                     m->set_triage_execute_commands(false);
                     m->set_collect_artifacts(false);
                     return m;
                   },
                   "08 00 10 00 30 00 38 00 40 00 48 00",
                   "detection: false\nnetwork_isolation: false\nremote_shell: false\nupdate: false\n"
                   "triage_execute_commands: false\ncollect_artifacts: false\n"});

  cases.push_back({"operation system, macos member and system name", "qor/xdr/endpoint/heartbeat.proto",
                   [] {
                     auto m = std::make_unique<ep::heartbeat::OperationSystem>();
                     m->mutable_macos();
                     m->set_system_name("x");
                     return m;
                   },
                   "42 01 78 4A 00", "system_name: \"x\"\nmacos {\n}\n"});

  cases.push_back({"operation system, empty windows member", "qor/xdr/endpoint/heartbeat.proto",
                   [] {
                     auto m = std::make_unique<ep::heartbeat::OperationSystem>();
                     m->mutable_windows();
                     return m;
                   },
                   "2A 00", "windows {\n}\n"});

  cases.push_back({"linux agent modules, pam enabled", "qor/xdr/endpoint/linux/heartbeat.proto",
                   [] {
                     auto m = std::make_unique<ep::linux::heartbeat::AgentModules>();
                     m->set_pam(static_cast<ep::common::ModuleStatus>(3));
                     return m;
                   },
                   "50 03", "pam: MODULE_STATUS_ENABLED\n"});

  cases.push_back({"system boot time and uptime", "qor/xdr/endpoint/heartbeat.proto",
                   [] {
                     auto m = std::make_unique<ep::heartbeat::System>();
                     m->mutable_boot_time()->set_seconds(1);
                     m->mutable_uptime()->set_seconds(90);
                     m->mutable_uptime()->set_nanos(500000000);
                     return m;
                   },
                   "3A 02 08 01 42 08 08 5A 10 80 CA B5 EE 01",
                   "boot_time {\n  seconds: 1\n}\nuptime {\n  seconds: 90\n  nanos: 500000000\n}\n"});

  cases.push_back({"os version, build number zero is written", "qor/xdr/endpoint/heartbeat.proto",
                   [] {
                     auto m = std::make_unique<ep::heartbeat::OperationSystemVersion>();
                     m->set_build_string("x");
                     m->set_build_number(0);  // replaces the text member
                     return m;
                   },
                   "20 00", "build_number: 0\n"});

  cases.push_back({"agent modules, linux part and deprecated version", "qor/xdr/endpoint/heartbeat.proto",
                   [] {
                     auto m = std::make_unique<ep::heartbeat::AgentModules>();
                     m->mutable_linux()->set_procmon(static_cast<ep::common::ModuleStatus>(3));
                     m->GetReflection()->SetString(m.get(), m->GetDescriptor()->FindFieldByName("zoral_version"),
                                                   "1");
                     return m;
                   },
                   "0A 02 28 03 22 01 31", "linux {\n  procmon: MODULE_STATUS_ENABLED\n}\nzoral_version: \"1\"\n"});

  cases.push_back({"windows agent features", "qor/xdr/endpoint/windows/heartbeat.proto",
                   [] {
                     auto m = std::make_unique<ep::windows::heartbeat::AgentFeatures>();
                     m->set_shell_pty(true);
                     return m;
                   },
                   "08 01", "shell_pty: true\n"});

  cases.push_back({"macos application", "qor/xdr/endpoint/macos/heartbeat.proto",
                   [] {
                     auto m = std::make_unique<ep::macos::heartbeat::Application>();
                     m->set_bundle_id("b");
                     m->set_category("c");
                     return m;
                   },
                   "0A 01 62 12 01 63", "bundle_id: \"b\"\ncategory: \"c\"\n"});

  cases.push_back({"hardware, processor list and present empty memory", "qor/xdr/endpoint/heartbeat.proto",
                   [] {
                     auto m = std::make_unique<ep::heartbeat::Hardware>();
                     auto* cpu = m->add_processors();
                     cpu->set_name("c");
                     cpu->set_efficient_cores(0);
                     m->mutable_memory();
                     return m;
                   },
                   "2A 05 0A 01 63 30 00 32 00",
                   "processors {\n  name: \"c\"\n  efficient_cores: 0\n}\nmemory {\n}\n"});

  cases.push_back({"agent, embedded version, zero timestamp, optional message", "qor/xdr/endpoint/heartbeat.proto",
                   [] {
                     auto m = std::make_unique<ep::heartbeat::Agent>();
                     m->mutable_version()->set_major(1);
                     m->mutable_start_time();
                     m->mutable_features();
                     m->set_network_isolation(false);
                     return m;
                   },
                   "0A 02 08 01 1A 00 2A 00", "version {\n  major: 1\n}\nstart_time {\n}\nfeatures {\n}\n"});
  return cases;
}

TEST(PlatformWire, EncodesDecodesAndMatchesProtoc) {
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Message> built = c.build();
    std::string bytes;
    ASSERT_TRUE(built->SerializeToString(&bytes));
    EXPECT_EQ(Hex(bytes), c.hex);

    std::unique_ptr<Message> decoded(built->New());
    ASSERT_TRUE(decoded->ParseFromString(Unhex(c.hex)));
    EXPECT_TRUE(MessageDifferencer::Equals(*built, *decoded)) << decoded->ShortDebugString();

    EXPECT_EQ(ProtocDecode(built->GetDescriptor()->full_name(), c.file, bytes), c.text);
  }
}

// Any field order on the wire reads back the same message.
TEST(PlatformWire, FieldOrderOnTheWireDoesNotMatter) {
  ep::heartbeat::OperationSystem os;
  ASSERT_TRUE(os.ParseFromString(Unhex("4A 00 42 01 78")));
  EXPECT_TRUE(os.has_macos());
  EXPECT_EQ(os.system_name(), "x");
  std::string bytes;
  ASSERT_TRUE(os.SerializeToString(&bytes));
  EXPECT_EQ(Hex(bytes), "42 01 78 4A 00");
}

// Setting one member of a choice clears the other; accessors of the unset member give zero values.
TEST(PlatformWire, ChoiceMembersReplaceEachOther) {
  ep::heartbeat::OperationSystem os;
  os.mutable_windows();
  os.mutable_linux();
  EXPECT_FALSE(os.has_windows());
  EXPECT_TRUE(os.has_linux());
  EXPECT_EQ(os.platform_case(), ep::heartbeat::OperationSystem::kLinux);

  ep::heartbeat::OperationSystemVersion v;
  v.set_build_number(22631);
  EXPECT_EQ(v.build_string(), "");
  v.set_build_string("22631.1");
  EXPECT_EQ(v.build_number(), 0);
  EXPECT_EQ(v.build_case(), ep::heartbeat::OperationSystemVersion::kBuildString);
}

// Reserved and unused numbers from a newer or older peer survive a pass through the agent.
TEST(PlatformWire, UnknownNumbersSurviveDecodeAndEncode) {
  struct Case {
    std::unique_ptr<Message> message;
    std::string file;
    std::string hex;
    std::string text;
  };
  std::vector<Case> cases;
  cases.push_back({std::make_unique<ep::heartbeat::AgentModules>(), "qor/xdr/endpoint/heartbeat.proto",
                   "10 05 18 01", "2: 5\n3: 1\n"});
  cases.push_back({std::make_unique<ep::heartbeat::OperationSystem>(), "qor/xdr/endpoint/heartbeat.proto",
                   "38 01", "7: 1\n"});
  cases.push_back({std::make_unique<ep::heartbeat::AgentFeatures>(), "qor/xdr/endpoint/heartbeat.proto",
                   "20 01 28 00", "4: 1\n5: 0\n"});
  cases.push_back({std::make_unique<ep::macos::Group>(), "qor/xdr/endpoint/macos/macos.proto", "0A 01 75",
                   "1: \"u\"\n"});
  for (auto& c : cases) {
    SCOPED_TRACE(c.message->GetDescriptor()->full_name() + " " + c.hex);
    ASSERT_TRUE(c.message->ParseFromString(Unhex(c.hex)));
    const auto* reflection = c.message->GetReflection();
    std::vector<const google::protobuf::FieldDescriptor*> known;
    reflection->ListFields(*c.message, &known);
    EXPECT_TRUE(known.empty());
    EXPECT_FALSE(reflection->GetUnknownFields(*c.message).empty());
    std::string bytes;
    ASSERT_TRUE(c.message->SerializeToString(&bytes));
    EXPECT_EQ(Hex(bytes), c.hex);
    EXPECT_EQ(ProtocDecode(c.message->GetDescriptor()->full_name(), c.file, bytes), c.text);
  }
}

// The engine's extra field reaches the agent's generated class and back.
TEST(PlatformWire, SessionIdRoundTrips) {
  ep::windows::Process p;
  p.set_session_id(-1);
  std::string bytes;
  ASSERT_TRUE(p.SerializeToString(&bytes));
  EXPECT_EQ(Hex(bytes), "30 FF FF FF FF FF FF FF FF FF 01");
  ep::windows::Process back;
  ASSERT_TRUE(back.ParseFromString(bytes));
  EXPECT_EQ(back.session_id(), -1);
}

}  // namespace
