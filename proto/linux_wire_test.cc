// Golden wire cases for the Linux and YARA messages: the generated code must
// write exactly these bytes, read them back to the same message, and the
// stock protoc must read the same bytes from the schema files alone.
#include <gtest/gtest.h>

#include <google/protobuf/util/message_differencer.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qor/xdr/endpoint/linux/linux.pb.h"
#include "qor/xdr/endpoint/yara/yara.pb.h"

// Deprecated fields are still part of the wire format and are exercised here.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

namespace lx = qor::xdr::endpoint::linux;
namespace yr = qor::xdr::endpoint::yara;
using google::protobuf::Message;
using google::protobuf::util::MessageDifferencer;

std::string Hex(const std::string& bytes) {
  std::string out;
  char buf[4];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, out.empty() ? "%02x" : " %02x", c);
    out += buf;
  }
  return out;
}

std::string Unhex(const std::string& hex) {
  std::string out;
  std::istringstream in(hex);
  std::string byte;
  while (in >> byte) out.push_back(static_cast<char>(std::stoi(byte, nullptr, 16)));
  return out;
}

// Runs `protoc --decode=<type>` over the bytes with the schema roots the build uses.
struct DecodeResult {
  int status = -1;
  std::string text;
};

DecodeResult ProtocDecode(const std::string& type, const std::string& file, const std::string& bytes) {
  char path[] = "/tmp/linux_wire_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return {};
  ::close(fd);
  std::ofstream(path, std::ios::binary) << bytes;

  std::string cmd = std::string("'") + PROTOC_BIN + "' --decode=" + type;
  std::string roots = WIRE_PROTO_ROOTS;
  for (size_t start = 0; start <= roots.size();) {
    size_t end = roots.find(':', start);
    if (end == std::string::npos) end = roots.size();
    if (end > start) cmd += " '-I" + roots.substr(start, end - start) + "'";
    start = end + 1;
  }
  cmd += " '" + file + "' < '" + path + "' 2>&1";

  DecodeResult result;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (pipe != nullptr) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) result.text.append(buf, n);
    result.status = pclose(pipe);
  }
  std::remove(path);
  return result;
}

constexpr char kLinuxFile[] = "qor/xdr/endpoint/linux/linux.proto";
constexpr char kYaraFile[] = "qor/xdr/endpoint/yara/yara.proto";

struct WireCase {
  const char* name;
  std::function<std::unique_ptr<Message>()> build;
  const char* hex;
  const char* file;
  const char* text;  // what protoc --decode prints
};

template <typename T>
std::function<std::unique_ptr<Message>()> Build(std::function<void(T&)> fill) {
  return [fill] {
    auto m = std::make_unique<T>();
    fill(*m);
    return std::unique_ptr<Message>(std::move(m));
  };
}

const std::vector<WireCase>& Cases() {
  static const std::vector<WireCase> cases = {
      {"file_with_empty_optional_path",
       Build<lx::File>([](lx::File& m) {
         m.set_inode(5);
         m.set_ns_relative_path("");
       }),
       "08 05 12 00", kLinuxFile, "inode: 5\nns_relative_path: \"\"\n"},
      {"file_with_nothing_set", Build<lx::File>([](lx::File&) {}), "", kLinuxFile, ""},
      {"open_options_flags_field_twenty",
       Build<lx::FileOpenOptions>([](lx::FileOpenOptions& m) { m.set_raw_value(0x41); }),
       "a0 01 41", kLinuxFile, "raw_value: 65\n"},
      {"open_options_deprecated_bool_still_written",
       Build<lx::FileOpenOptions>([](lx::FileOpenOptions& m) { m.set_rdonly(true); }),
       "70 01", kLinuxFile, "rdonly: true\n"},
      {"memory_region_fixed64_all_bits",
       Build<lx::MemoryRegion>([](lx::MemoryRegion& m) {
         m.set_start(0xffffffffffffffffULL);
         m.set_end(0x00007ffd12345000ULL);
         m.set_read(true);
         m.set_name("[stack]");
       }),
       "09 ff ff ff ff ff ff ff ff 11 00 50 34 12 fd 7f 00 00 18 01 3a 07 5b 73 74 61 63 6b 5d", kLinuxFile,
       "start: 18446744073709551615\nend: 140724908871680\nread: true\nname: \"[stack]\"\n"},
      {"mmap_flags_written_in_number_order",
       Build<lx::MmapFlags>([](lx::MmapFlags& m) {
         m.set_raw_value(0x22);
         m.set_private_(true);
       }),
       "90 01 01 a8 01 22", kLinuxFile, "private: true\nraw_value: 34\n"},
      {"creds_negative_uid_takes_ten_bytes",
       Build<lx::Creds>([](lx::Creds& m) {
         m.set_set_uid(true);
         m.set_uid(-1);
       }),
       "08 01 18 ff ff ff ff ff ff ff ff ff 01", kLinuxFile, "set_uid: true\nuid: -1\n"},
      {"namespaces_large_uint32_and_empty_creds",
       Build<lx::Namespaces>([](lx::Namespaces& m) {
         m.set_net(4026531840u);
         m.mutable_creds();
       }),
       "20 80 80 80 80 0f 5a 00", kLinuxFile, "net: 4026531840\ncreds {\n}\n"},
      {"process_docker_member_empty",
       Build<lx::Process>([](lx::Process& m) { m.mutable_docker(); }), "32 00", kLinuxFile, "docker {\n}\n"},
      {"process_optional_container_meta_empty",
       Build<lx::Process>([](lx::Process& m) { m.mutable_container_meta(); }), "42 00", kLinuxFile,
       "container_meta {\n}\n"},
      {"docker_container_lists",
       Build<lx::DockerContainer>([](lx::DockerContainer& m) {
         m.add_names("a");
         m.add_names("b");
         m.add_ports()->set_private_port(80);
       }),
       "12 01 61 12 01 62 3a 02 10 50", kLinuxFile,
       "names: \"a\"\nnames: \"b\"\nports {\n  private_port: 80\n}\n"},
      {"session_enum_optional_text_and_optional_message",
       Build<lx::Session>([](lx::Session& m) {
         m.set_type(lx::SESSION_TYPE_USER_PROCESS);
         m.set_ut_id("");
         m.mutable_exit_status()->set_exit_code(1);
       }),
       "18 06 32 00 5a 02 10 01", kLinuxFile,
       "type: SESSION_TYPE_USER_PROCESS\nut_id: \"\"\nexit_status {\n  exit_code: 1\n}\n"},
      {"ptrace_request",
       Build<lx::Ptrace>([](lx::Ptrace& m) {
         m.set_raw_request(16);
         m.set_request(lx::PTRACE_REQUEST_ATTACH);
         m.set_tracee_uuid("u");
       }),
       "08 10 10 0f 1a 01 75", kLinuxFile,
       "raw_request: 16\nrequest: PTRACE_REQUEST_ATTACH\ntracee_uuid: \"u\"\n"},
      {"ptrace_request_outside_the_enum_kept",
       Build<lx::Ptrace>([](lx::Ptrace& m) { m.set_request(static_cast<lx::PtraceRequest>(40)); }), "10 28",
       kLinuxFile, "request: 40\n"},
      {"ptrace_unknown_request_9999",
       Build<lx::Ptrace>([](lx::Ptrace& m) { m.set_request(lx::PTRACE_REQUEST_UNKNOWN); }), "10 8f 4e",
       kLinuxFile, "request: PTRACE_REQUEST_UNKNOWN\n"},
      {"bpf_program_loaded",
       Build<lx::BpfProgramLoaded>([](lx::BpfProgramLoaded& m) { m.set_prog_id(300); }), "08 ac 02",
       kLinuxFile, "prog_id: 300\n"},
      {"yara_match_string_offset",
       Build<yr::MatchString>([](yr::MatchString& m) {
         m.set_name("$a");
         m.set_offset(4096);
       }),
       "0a 02 24 61 10 80 20", kYaraFile, "name: \"$a\"\noffset: 4096\n"},
      {"yara_match_with_one_string",
       Build<yr::Match>([](yr::Match& m) {
         m.set_rule_name("r");
         m.set_severity(3);
         auto* s = m.add_strings();
         s->set_name("$a");
         s->set_offset(4096);
         m.set_silent(true);
       }),
       "0a 01 72 18 03 22 07 0a 02 24 61 10 80 20 28 01", kYaraFile,
       "rule_name: \"r\"\nseverity: 3\nstrings {\n  name: \"$a\"\n  offset: 4096\n}\nsilent: true\n"},
  };
  return cases;
}

TEST(LinuxWire, EncodesTheGoldenBytes) {
  for (const WireCase& c : Cases()) {
    std::string bytes;
    ASSERT_TRUE(c.build()->SerializeToString(&bytes)) << c.name;
    EXPECT_EQ(Hex(bytes), c.hex) << c.name;
  }
}

TEST(LinuxWire, DecodesTheGoldenBytesBackToTheSameMessage) {
  for (const WireCase& c : Cases()) {
    auto want = c.build();
    std::unique_ptr<Message> got(want->New());
    ASSERT_TRUE(got->ParseFromString(Unhex(c.hex))) << c.name;
    EXPECT_TRUE(MessageDifferencer::Equals(*got, *want)) << c.name << ": " << got->ShortDebugString();
    // Presence survives the trip: an optional set to its zero value stays set.
    const auto* d = got->GetDescriptor();
    for (int i = 0; i < d->field_count(); ++i) {
      const auto* f = d->field(i);
      if (f->has_presence() && !f->is_repeated()) {
        EXPECT_EQ(got->GetReflection()->HasField(*got, f), want->GetReflection()->HasField(*want, f))
            << c.name << " " << f->name();
      }
    }
  }
}

TEST(LinuxWire, ProtocReadsTheSameBytesFromTheSchemaFiles) {
  for (const WireCase& c : Cases()) {
    const std::string type = c.build()->GetDescriptor()->full_name();
    DecodeResult r = ProtocDecode(type, c.file, Unhex(c.hex));
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.text;
    EXPECT_EQ(r.text, c.text) << c.name;
  }
}

TEST(LinuxWire, UnknownFieldsTravelOnUntilReset) {
  // Field 99 (varint) comes from a newer schema.
  const std::string bytes = Unhex("08 10 98 06 01");
  lx::Ptrace m;
  ASSERT_TRUE(m.ParseFromString(bytes));
  EXPECT_EQ(m.raw_request(), 16u);
  EXPECT_EQ(m.SerializeAsString(), bytes);
  m.Clear();
  EXPECT_EQ(m.SerializeAsString(), "");
}

TEST(LinuxWire, AbsentMembersReadAsZero) {
  lx::Process p;
  EXPECT_FALSE(p.has_docker());
  EXPECT_EQ(p.container_case(), lx::Process::CONTAINER_NOT_SET);
  EXPECT_EQ(p.docker().names_size(), 0);
  EXPECT_FALSE(p.has_container_meta());
  EXPECT_EQ(p.memory_map_size(), 0);
  EXPECT_EQ(lx::Session().type(), lx::SESSION_TYPE_EMPTY);
  EXPECT_EQ(lx::Ptrace().request(), lx::PTRACE_REQUEST_UNSPECIFIED);
  EXPECT_EQ(lx::File().ns_relative_path(), "");
  EXPECT_FALSE(lx::File().has_ns_relative_path());
}

}  // namespace
