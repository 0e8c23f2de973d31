// Audit of core.proto and endpoint.proto as the generated code registered
// them. Every peer decodes these numbers and every filter path names these
// fields, so a drift in a number, a type, presence, the declaration order or
// a human-form option is a break between programs.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/p2h/descriptor.pb.h"
#include "qor/xdr/endpoint/core.pb.h"
#include "qor/xdr/endpoint/endpoint.pb.h"

namespace {

namespace ep = qor::xdr::endpoint;
using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::Message;

constexpr std::string_view kPackagePrefix = "qor.xdr.endpoint.";

const FileDescriptor* EventFile(const char* name) {
  // Touch one generated type per file so the linker keeps its registration.
  (void)ep::File::descriptor();
  (void)ep::Event::descriptor();
  return DescriptorPool::generated_pool()->FindFileByName(name);
}
const FileDescriptor* CoreFile() { return EventFile("qor/xdr/endpoint/core.proto"); }
const FileDescriptor* EndpointFile() { return EventFile("qor/xdr/endpoint/endpoint.proto"); }

// Types of this package by short name, of the others by "linux.User" and so
// on, as the schema tables write them.
std::string TypeName(const FieldDescriptor* f) {
  std::string full;
  if (f->message_type()) {
    full = f->message_type()->full_name();
  } else if (f->enum_type()) {
    full = f->enum_type()->full_name();
  } else {
    return f->type_name();
  }
  if (std::string_view(full).substr(0, kPackagePrefix.size()) == kPackagePrefix) {
    full.erase(0, kPackagePrefix.size());
  }
  return full;
}

// "[optional |repeated |<oneof>: ]<type> <name> = <number>[ deprecated]" per
// field, in declaration order.
std::string Layout(const Descriptor* m) {
  std::string out;
  for (int i = 0; i < m->field_count(); ++i) {
    const FieldDescriptor* f = m->field(i);
    if (i > 0) out += "; ";
    if (f->is_repeated()) out += "repeated ";
    if (f->has_optional_keyword()) out += "optional ";
    if (f->real_containing_oneof()) out += f->real_containing_oneof()->name() + ": ";
    out += TypeName(f) + " " + f->name() + " = " + std::to_string(f->number());
    if (f->options().deprecated()) out += " deprecated";
  }
  return out;
}

// "<name>: <\"Key\"|embed|->[ index][ fmt=<formatter>]" per field.
std::string HumanOptions(const Descriptor* m) {
  std::string out;
  for (int i = 0; i < m->field_count(); ++i) {
    const FieldDescriptor* f = m->field(i);
    const auto& o = f->options();
    if (i > 0) out += "; ";
    out += f->name() + ": ";
    if (o.HasExtension(p2h::key)) {
      out += "\"" + o.GetExtension(p2h::key) + "\"";
    } else if (o.GetExtension(p2h::embed)) {
      out += "embed";
    } else {
      out += "-";
    }
    if (o.GetExtension(p2h::index)) out += " index";
    if (o.HasExtension(p2h::formatter)) out += " fmt=" + o.GetExtension(p2h::formatter);
  }
  return out;
}

struct MessageCase {
  std::string_view name, layout, human;
};

void ExpectMessages(const FileDescriptor* file, const std::vector<MessageCase>& cases) {
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->message_type_count(), static_cast<int>(cases.size()));
  for (int i = 0; i < file->message_type_count(); ++i) {
    const Descriptor* m = file->message_type(i);
    const MessageCase& c = cases[i];
    // The position is the descriptor index peers and the legacy call report.
    EXPECT_EQ(m->name(), c.name) << "message " << i;
    EXPECT_EQ(m->index(), i);
    EXPECT_EQ(m->nested_type_count(), 0) << c.name;
    EXPECT_EQ(m->enum_type_count(), 0) << c.name;
    EXPECT_EQ(Layout(m), c.layout) << c.name;
    EXPECT_EQ(HumanOptions(m), c.human) << c.name;
  }
}

std::vector<std::string> Imports(const FileDescriptor* f) {
  std::vector<std::string> out;
  for (int i = 0; i < f->dependency_count(); ++i) out.push_back(f->dependency(i)->name());
  return out;
}

TEST(EndpointSchema, FilesPackagesAndImports) {
  const FileDescriptor* core = CoreFile();
  const FileDescriptor* endpoint = EndpointFile();
  ASSERT_NE(core, nullptr);
  ASSERT_NE(endpoint, nullptr);
  for (const FileDescriptor* f : {core, endpoint}) {
    EXPECT_EQ(f->package(), "qor.xdr.endpoint") << f->name();
    EXPECT_EQ(f->syntax(), FileDescriptor::SYNTAX_PROTO3) << f->name();
    EXPECT_EQ(f->extension_count(), 0) << f->name();
    EXPECT_EQ(f->service_count(), 0) << f->name();
  }
  EXPECT_EQ(core->message_type_count(), 26);
  EXPECT_EQ(core->enum_type_count(), 3);
  EXPECT_EQ(endpoint->message_type_count(), 55);
  EXPECT_EQ(endpoint->enum_type_count(), 0);
  EXPECT_EQ(Imports(core), (std::vector<std::string>{
                               "qor/xdr/endpoint/linux/linux.proto",
                               "qor/xdr/endpoint/macos/macos.proto",
                               "qor/xdr/endpoint/windows/windows.proto",
                               "google/protobuf/timestamp.proto",
                               "plugins/p2h/descriptor.proto",
                           }));
  EXPECT_EQ(Imports(endpoint), (std::vector<std::string>{
                                   "qor/xdr/endpoint/core.proto",
                                   "qor/xdr/endpoint/heartbeat.proto",
                                   "qor/xdr/endpoint/linux/linux.proto",
                                   "qor/xdr/endpoint/macos/macos.proto",
                                   "qor/xdr/endpoint/windows/windows.proto",
                                   "qor/xdr/endpoint/yara/yara.proto",
                                   "google/protobuf/timestamp.proto",
                                   "plugins/p2h/descriptor.proto",
                               }));
}

TEST(EndpointSchema, DescriptorIndexes) {
  struct Case {
    const Descriptor* message;
    int index;
  };
  for (const Case& c : std::initializer_list<Case>{
           {ep::Hash::descriptor(), 0},
           {ep::NetworkEndpoint::descriptor(), 5},
           {ep::Dns::descriptor(), 15},
           {ep::File::descriptor(), 16},
           {ep::Accounting::descriptor(), 18},
           {ep::User::descriptor(), 19},
           {ep::Group::descriptor(), 20},
           {ep::Process::descriptor(), 22},
           {ep::Service::descriptor(), 23},
           {ep::Session::descriptor(), 24},
           {ep::DebugInfo::descriptor(), 25},
           {ep::Heartbeat::descriptor(), 0},
           {ep::ProcessCreate::descriptor(), 1},
           {ep::ProcessEnvUnset::descriptor(), 14},
           {ep::FileSetExtAttr::descriptor(), 15},
           {ep::FileSystemUnmount::descriptor(), 33},
           {ep::NetworkConnectionEstablished::descriptor(), 34},
           {ep::YaraScanProcess::descriptor(), 50},
           {ep::AgentError::descriptor(), 51},
           {ep::EventData::descriptor(), 52},
           {ep::Host::descriptor(), 53},
           {ep::Event::descriptor(), 54},
       }) {
    EXPECT_EQ(c.message->index(), c.index) << c.message->full_name();
  }
  EXPECT_EQ(ep::HashType_descriptor()->index(), 0);
  EXPECT_EQ(ep::FileType_descriptor()->index(), 1);
  EXPECT_EQ(ep::NetworkDirection_descriptor()->index(), 2);
  // The misspelt name is the registered one; the correct spelling finds nothing.
  const DescriptorPool* pool = DescriptorPool::generated_pool();
  EXPECT_NE(pool->FindMessageTypeByName("qor.xdr.endpoint.UserAuthrization"), nullptr);
  EXPECT_EQ(pool->FindMessageTypeByName("qor.xdr.endpoint.UserAuthorization"), nullptr);
}

TEST(EndpointSchema, Enums) {
  struct Case {
    const google::protobuf::EnumDescriptor* e;
    std::vector<std::string_view> names;  // value names for 0, 1, 2, ...
  };
  for (const Case& c : std::initializer_list<Case>{
           {ep::HashType_descriptor(),
            {"HASH_TYPE_UNSPECIFIED", "HASH_TYPE_SHA1", "HASH_TYPE_256", "HASH_TYPE_512",
             "HASH_TYPE_MD5", "HASH_TYPE_CD_HASH"}},
           {ep::FileType_descriptor(),
            {"FILE_TYPE_UNSPECIFIED", "FILE_TYPE_REGULAR", "FILE_TYPE_DIRECTORY", "FILE_TYPE_FIFO",
             "FILE_TYPE_CHARACTER", "FILE_TYPE_SOCKET", "FILE_TYPE_BLOCK", "FILE_TYPE_SYMLINK"}},
           {ep::NetworkDirection_descriptor(),
            {"NETWORK_DIRECTION_UNSPECIFIED", "NETWORK_DIRECTION_OUTBOUND",
             "NETWORK_DIRECTION_INBOUND", "NETWORK_DIRECTION_ANY"}},
       }) {
    ASSERT_EQ(c.e->value_count(), static_cast<int>(c.names.size())) << c.e->name();
    for (int i = 0; i < c.e->value_count(); ++i) {
      EXPECT_EQ(c.e->value(i)->number(), i) << c.e->name();
      EXPECT_EQ(c.e->value(i)->name(), c.names[i]) << c.e->name();
      EXPECT_FALSE(c.e->value(i)->options().HasExtension(p2h::name)) << c.e->name();
    }
    EXPECT_TRUE(c.e->options().GetExtension(p2h::autonaming)) << c.e->name();
    EXPECT_FALSE(c.e->options().HasExtension(p2h::keep_enum)) << c.e->name();
  }
}

TEST(EndpointSchema, CoreMessages) {
  ExpectMessages(
      CoreFile(),
      {
          {"Hash", "HashType algorithm = 1; string data = 2",
           "algorithm: \"HashAlgorithm\"; data: \"Hash\" index"},
          {"FileOpenOptions",
           "int32 raw_value = 1; bool read = 2 deprecated; "
           "bool write = 3 deprecated; bool append = 4 deprecated; "
           "bool create = 5 deprecated; bool exclusive = 6 deprecated; "
           "bool sync = 7 deprecated; bool truncate = 8 deprecated; "
           "platform: linux.FileOpenOptions linux = 9; "
           "platform: macos.FileOpenOptions macos = 10; "
           "platform: windows.FileOpenOptions windows = 11",
           "raw_value: \"Flags\" fmt=linux_formatters:OpenFlagsFormatter[int32]; "
           "read: \"OpenRead\"; write: \"OpenWrite\"; append: \"OpenAppend\"; "
           "create: \"OpenCreate\"; exclusive: \"OpenExclusive\"; "
           "sync: \"OpenSync\"; truncate: \"OpenTruncate\"; linux: embed; "
           "macos: embed; windows: embed"},
          {"FilePermissions",
           "bool read = 2 deprecated; bool write = 3 deprecated; "
           "optional bool execute = 4 deprecated; "
           "platform: windows.FilePermissions windows = 5; "
           "platform: linux.FilePermissions linux = 6; "
           "platform: macos.FilePermissions macos = 7",
           "read: \"Read\"; write: \"Write\"; execute: \"Execute\"; "
           "windows: embed; linux: embed; macos: embed"},
          {"FileAttributes",
           "google.protobuf.Timestamp create_time = 1; "
           "google.protobuf.Timestamp last_access_time = 2; "
           "google.protobuf.Timestamp last_write_time = 3; "
           "google.protobuf.Timestamp change_time = 4; "
           "platform: windows.FileAttributes windows = 5; "
           "platform: linux.FileAttributes linux = 6; "
           "platform: macos.FileAttributes macos = 7",
           "create_time: \"CreateTime\" fmt=formatters:TimeFormatter; "
           "last_access_time: \"LastAccessTime\" fmt=formatters:TimeFormatter; "
           "last_write_time: \"LastWriteTime\" fmt=formatters:TimeFormatter; "
           "change_time: \"ChangeTime\" fmt=formatters:TimeFormatter; "
           "windows: embed; linux: embed; macos: embed"},
          {"Volume",
           "optional string volume_name = 1; optional string volume_id = 2; "
           "string filesystem = 6",
           "volume_name: \"Name\" index; volume_id: \"Id\" index; "
           "filesystem: \"Filesystem\""},
          {"NetworkEndpoint", "string address = 1; uint32 port = 2; optional string mask = 3",
           "address: \"Address\" index; port: \"Port\" index; mask: \"Flags\" index"},
          {"NetworkInterface",
           "repeated NetworkEndpoint addresses = 1; string device_id = 2; "
           "string mac_address = 3; string name = 4; string vendor = 5; "
           "string model = 6",
           "addresses: \"Address\"; device_id: \"Device\"; "
           "mac_address: \"MacAddress\" index; name: \"Name\" index; "
           "vendor: \"Vendor\"; model: \"Model\""},
          {"NetworkConnection",
           "NetworkEndpoint local = 1; NetworkEndpoint remote = 2; "
           "optional NetworkInterface interface = 3 deprecated; "
           "optional string url = 4; optional string application_protocol = 10; "
           "optional string transport_protocol = 11; "
           "optional string network_protocol = 12; "
           "optional uint64 bytes_transmitted = 20; "
           "optional uint64 bytes_received = 21",
           "local: \"Local\"; remote: embed; interface: \"Interface\"; "
           "url: \"URL\" index; application_protocol: \"Application\" index; "
           "transport_protocol: \"Transport\" index; "
           "network_protocol: \"Network\" index; "
           "bytes_transmitted: \"Transmitted\"; bytes_received: \"Received\""},
          {"DnsQuestion", "string name = 1; string type = 2; string class = 3",
           "name: \"Name\" index; type: \"Type\"; class: \"Class\""},
          {"DnsSoa",
           "string mname = 1; string rname = 2; uint32 serial = 3; "
           "uint32 refresh = 4; uint32 retry = 5; uint32 expire = 6; "
           "uint32 minimu = 7",
           "mname: \"MName\"; rname: \"RName\"; serial: \"Serial\"; "
           "refresh: \"Refresh\"; retry: \"Retry\"; expire: \"Expire\"; "
           "minimu: \"Minimum\""},
          {"DnsSrv", "uint32 priority = 1; uint32 weight = 2; uint32 port = 3; bytes name = 4",
           "priority: \"Priority\"; weight: \"Weight\"; port: \"Port\"; "
           "name: \"Name\""},
          {"DnsMx", "bytes name = 1; uint32 preference = 2",
           "name: \"Name\"; preference: \"Preference\""},
          {"DnsUri", "uint32 priority = 1; uint32 weight = 2; bytes target = 3",
           "priority: \"Priority\"; weight: \"Weight\"; target: \"Target\""},
          {"DnsOption", "string code = 1; bytes data = 2", "code: \"Code\"; data: \"Data\""},
          {"DnsResourceRecord",
           "bytes name = 1; string type = 2; string class = 3; uint32 ttl = 4; "
           "string ip = 5; string ns = 6; string cname = 7; string ptr = 8; "
           "repeated bytes txts = 9; DnsSoa soa = 10; DnsSrv srv = 11; "
           "DnsMx mx = 12; repeated DnsOption options = 13; DnsUri uri = 14",
           "name: \"Name\"; type: \"Type\"; class: \"Class\"; ttl: \"Ttl\"; "
           "ip: \"Ip\"; ns: \"Ns\"; cname: \"Cname\"; ptr: \"Ptr\"; "
           "txts: \"Txts\"; soa: \"Soa\"; srv: \"Srv\"; mx: \"Mx\"; "
           "options: \"Options\"; uri: \"Uri\""},
          {"Dns",
           "uint32 id = 1; bool qr = 2; string opcode = 3; "
           "optional bool aa = 4 deprecated; optional bool tc = 5 deprecated; "
           "optional bool rd = 6 deprecated; optional bool ra = 7 deprecated; "
           "optional int32 response_code = 8 deprecated; "
           "optional string response_status = 9 deprecated; "
           "repeated DnsQuestion questions = 10 deprecated; "
           "repeated DnsResourceRecord answers = 11 deprecated; "
           "repeated DnsResourceRecord authorities = 12 deprecated; "
           "repeated DnsResourceRecord additionals = 13 deprecated; "
           "string content = 14",
           "id: \"Id\"; qr: \"QR\"; opcode: \"Opcode\"; aa: \"AA\"; tc: \"TC\"; "
           "rd: \"RD\"; ra: \"RA\"; response_code: \"Response\"; "
           "response_status: \"Status\"; questions: \"Questions\"; "
           "answers: \"Answers\"; authorities: \"Authorities\"; "
           "additionals: \"Additionals\"; content: \"Content\""},
          {"File",
           "string path = 1; FilePermissions permissions = 2; "
           "FileAttributes attributes = 3; optional User user = 4; "
           "optional Group group = 5; Volume volume = 7; "
           "platform: windows.File windows = 9; platform: linux.File linux = 10; "
           "platform: macos.File macos = 11; int64 file_size = 13; "
           "FileType type = 14; "
           "optional string current_working_directory = 15 deprecated; "
           "optional string root_path = 16 deprecated; "
           "optional string containing_dir = 17 deprecated; "
           "optional string name = 18",
           "path: \"Path\" index; permissions: \"Permissions\"; "
           "attributes: \"Attributes\"; user: \"OwnerUser\"; "
           "group: \"OwnerGroup\"; volume: \"Volume\"; windows: embed; "
           "linux: embed; macos: embed; file_size: \"Size\"; type: \"Type\"; "
           "current_working_directory: -; root_path: -; containing_dir: -; "
           "name: \"Name\""},
          {"Signature",
           "string identifier = 1; string issuer_name = 2; "
           "string subject_name = 3; "
           "platform_signature: windows.Signature windows = 4; "
           "platform_signature: macos.Signature macos = 5; "
           "google.protobuf.Timestamp time = 7",
           "identifier: \"Id\" index; issuer_name: \"Issuer\" index; "
           "subject_name: \"Subject\" index; windows: embed; macos: embed; "
           "time: \"Time\" fmt=formatters:TimeFormatter"},
          {"Accounting",
           "platform: windows.Accounting windows = 7; "
           "platform: linux.Accounting linux = 8; "
           "platform: macos.Accounting macos = 9",
           "windows: embed; linux: embed; macos: embed"},
          {"User",
           "optional int32 identifier = 1; string name = 2; "
           "optional string full_name = 3; optional string security_id = 5; "
           "optional string domain = 6; platform: windows.User windows = 7; "
           "platform: linux.User linux = 8; platform: macos.User macos = 9",
           "identifier: \"Id\"; name: \"Name\"; full_name: \"FullName\"; "
           "security_id: \"SecurityID\"; domain: \"Domain\"; windows: embed; "
           "linux: embed; macos: embed"},
          {"Group",
           "optional int32 identifier = 1; string name = 2; "
           "optional string security_id = 4; platform: windows.Group windows = 5; "
           "platform: linux.Group linux = 6; platform: macos.Group macos = 7",
           "identifier: \"Id\" index; name: \"Name\" index; "
           "security_id: \"SecurityID\" index; windows: embed; linux: embed; "
           "macos: embed"},
          {"Image",
           "File file = 1; optional Hash hash = 2; "
           "optional Signature signature = 3; "
           "optional string company_name = 4 deprecated; "
           "optional string product_name = 5 deprecated; "
           "optional string product_version = 6 deprecated; "
           "platform: windows.Image windows = 7; platform: linux.Image linux = 8; "
           "platform: macos.Image macos = 9",
           "file: embed; hash: embed; signature: \"Signature\"; "
           "company_name: \"Company\"; product_name: \"Product\"; "
           "product_version: \"Version\"; windows: embed; linux: embed; "
           "macos: embed"},
          {"Process",
           "string process_uuid = 1; optional string parent_process_uuid = 2; "
           "int32 process_id = 3; int32 parent_process_id = 4; "
           "google.protobuf.Timestamp start_time = 5; Image image = 6; "
           "int32 session_id = 8; User user = 9; Group group = 10; "
           "platform: windows.Process windows = 12; "
           "platform: linux.Process linux = 13; "
           "platform: macos.Process macos = 14; optional string environment = 15; "
           "optional string cmdline = 16",
           "process_uuid: \"UniqueId\" index; "
           "parent_process_uuid: \"ParentUniqueId\" index; "
           "process_id: \"Pid\" index; parent_process_id: \"ParentPid\" index; "
           "start_time: \"StartTime\" fmt=formatters:TimeFormatter; "
           "image: \"Image\"; session_id: \"SessionId\"; user: \"User\"; "
           "group: \"Group\"; windows: embed; linux: embed; macos: embed; "
           "environment: \"Environment\" index; cmdline: \"CommandLine\" index"},
          {"Service",
           "string name = 1; User user = 2; "
           "platform: windows.Service windows = 12; "
           "platform: linux.Service linux = 13; platform: macos.Service macos = 14",
           "name: \"Name\"; user: \"User\"; windows: embed; linux: embed; "
           "macos: embed"},
          {"Session",
           "platform: linux.Session linux = 10; "
           "platform: windows.Session windows = 12; "
           "platform: macos.Session macos = 11",
           "linux: embed; windows: embed; macos: embed"},
          {"DebugInfo",
           "repeated string stacktrace = 1; platform: linux.DebugInfo linux = 10; "
           "platform: windows.DebugInfo windows = 12; "
           "platform: macos.DebugInfo macos = 11",
           "stacktrace: \"Trace\"; linux: embed; windows: embed; macos: embed"},
      });
}

TEST(EndpointSchema, EndpointMessages) {
  ExpectMessages(
      EndpointFile(),
      {
          {"Heartbeat",
           "heartbeat.Agent agent = 1; heartbeat.Hardware hardware = 2; "
           "heartbeat.System system = 3",
           "agent: \"Agent\"; hardware: \"Hardware\"; system: \"System\""},
          {"ProcessCreate",
           "Process target = 1; optional string arguments = 2 deprecated; "
           "optional string environment = 3 deprecated",
           "target: \"Child\"; arguments: -; environment: -"},
          {"ProcessFork", "Process child = 1", "child: \"Child\""},
          {"ProcessExec",
           "Process target = 1; string arguments = 2 deprecated; "
           "string environment = 3 deprecated; bytes raw_arguments = 4 deprecated; "
           "bytes raw_environment = 5 deprecated; "
           "platform: linux.ProcessGroupInfo group_info = 6",
           "target: embed; arguments: -; environment: -; raw_arguments: -; "
           "raw_environment: -; group_info: embed"},
          {"ProcessExit", "int32 exit_code = 1", "exit_code: \"ExitCode\""},
          {"ProcessChDir", "File target = 1", "target: \"File\""},
          {"ProcessChRoot", "File target = 1", "target: \"File\""},
          {"ProcessCredentialsChanged",
           "User new_user = 1; Group new_group = 2; "
           "new_platform: linux.Creds new_linux = 3; User old_user = 6; "
           "Group old_group = 7; old_platform: linux.Creds old_linux = 8",
           "new_user: \"User\"; new_group: \"Group\"; new_linux: -; "
           "old_user: \"OldUser\"; old_group: \"OldGroup\"; old_linux: -"},
          {"ProcessDebuggingStarted", "Process target = 1", "target: \"Target\""},
          {"MemoryProtection",
           "int32 raw_value = 1; bool read = 2 deprecated; "
           "bool write = 3 deprecated; bool execute = 4 deprecated",
           "raw_value: \"Flags\" fmt=linux_formatters:ProtFlagsFormatter[int32]; "
           "read: \"Read\"; write: \"Write\"; execute: \"Execute\""},
          {"ProcessMmap",
           "optional File source = 1; int64 address = 2; int64 length = 3; "
           "int64 offset = 4; MemoryProtection protection = 5; MmapFlags flags = 6",
           "source: \"File\"; "
           "address: \"Address\" fmt=formatters:HexFormatter[int64]; "
           "length: \"Size\"; offset: \"Offset\"; protection: \"Prot\"; "
           "flags: \"Map\""},
          {"MmapFlags",
           "int64 raw_value = 1 deprecated; "
           "platform: windows.MmapFlags windows = 2; "
           "platform: linux.MmapFlags linux = 3; "
           "platform: macos.MmapFlags macos = 4",
           "raw_value: -; windows: embed; linux: embed; macos: embed"},
          {"ProcessMprotect",
           "int64 address = 1; int64 length = 2; MemoryProtection protection = 3; "
           "optional MemoryProtection old_protection = 4; optional File source = 5",
           "address: \"Address\" fmt=formatters:HexFormatter[int64]; "
           "length: \"Size\"; protection: \"Prot\"; old_protection: \"OldProt\"; "
           "source: \"File\""},
          {"ProcessEnvSet", "string name = 1; string value = 2; bool override = 3",
           "name: \"Var\"; value: \"Value\"; override: \"Override\""},
          {"ProcessEnvUnset", "string name = 1", "name: \"Var\""},
          {"FileSetExtAttr", "File file = 1; string name = 2",
           "file: \"File\"; name: \"AttrName\""},
          {"NewPath", "File directory = 1; string filename = 3",
           "directory: embed; filename: \"Filename\""},
          {"Destination", "destination: File file = 1; destination: NewPath new_path = 2",
           "file: embed; new_path: embed"},
          {"FileCreate",
           "Destination destination = 1 deprecated; "
           "FilePermissions permissions = 2 deprecated; File file = 3",
           "destination: -; permissions: -; file: \"File\""},
          {"FileOpen", "File file = 1; FileOpenOptions open_options = 2",
           "file: \"File\"; open_options: \"OpenFlags\""},
          {"FileWrite", "File target = 1", "target: \"File\""},
          {"FileRead", "File target = 1", "target: \"File\""},
          {"FileClose", "File target = 1; bool modified = 2; optional Hash hash = 3",
           "target: \"File\"; modified: \"FileModified\"; hash: \"FileHash\""},
          {"FileDelete", "File target = 1; File parent_directory = 2 deprecated",
           "target: \"File\"; parent_directory: -"},
          {"FileLink",
           "File source = 1; File target_directory = 2; "
           "string filename = 3 deprecated",
           "source: \"File\"; target_directory: \"TargetDirectory\"; "
           "filename: \"TargetName\""},
          {"FileTruncate", "File target = 1", "target: \"File\""},
          {"FileRename", "File source = 1; Destination destination = 2 deprecated",
           "source: \"File\"; destination: \"Target\""},
          {"FileAttributesChanged", "File target = 1", "target: \"File\""},
          {"FileOwnerChanged",
           "File target = 1; optional User old_user = 2; "
           "optional Group old_group = 3",
           "target: \"File\"; old_user: \"OldUser\"; old_group: \"OldGroup\""},
          {"FileImageLoaded", "Image image = 1", "image: \"Image\""},
          {"MountFlags",
           "int64 raw_value = 1; platform: linux.MountFlags linux = 10; "
           "platform: macos.MountFlags macos = 11",
           "raw_value: \"Flags\" fmt=formatters:HexFormatter[int64]; linux: embed; "
           "macos: embed"},
          {"StatFs",
           "User owner = 8; string type_name = 9; MountFlags mount_flags = 10; "
           "string mount_source = 11; string mount_target = 12",
           "owner: \"Owner\"; type_name: \"TypeName\"; "
           "mount_flags: \"MountFlags\"; mount_source: \"MountTarget\"; "
           "mount_target: \"MountTargets\""},
          {"FileSystemMount", "StatFs statfs = 1", "statfs: \"Filesystem\""},
          {"FileSystemUnmount", "StatFs statfs = 1", "statfs: \"Filesystem\""},
          {"NetworkConnectionEstablished",
           "NetworkConnection connection = 1; NetworkDirection direction = 2",
           "connection: \"Connection\"; direction: \"Direction\""},
          {"NetworkDnsQuery",
           "NetworkConnection connection = 1; NetworkDirection direction = 2; "
           "Dns dns = 3",
           "connection: \"Connection\"; direction: \"Direction\"; dns: \"Query\""},
          {"NetworkListen",
           "NetworkEndpoint local = 1; string transport_protocol = 2; "
           "string network_protocol = 3",
           "local: embed; transport_protocol: \"Transport\"; "
           "network_protocol: \"Network\""},
          {"ServiceStarted", "Service service = 1", "service: \"Service\""},
          {"ServiceStopped", "Service service = 1", "service: \"Service\""},
          {"UserAuthrization",
           "User user = 1; bool success = 2; Session session = 3; "
           "Accounting accounting = 4",
           "user: \"User\"; success: \"Success\"; session: embed; accounting: embed"},
          {"UserAuthentication",
           "User user = 1; bool success = 2; Session session = 3; "
           "Accounting accounting = 4",
           "user: \"User\"; success: \"Success\"; session: embed; accounting: embed"},
          {"UserCredentialsChanged",
           "User user = 1; Session session = 2; Accounting accounting = 3",
           "user: \"User\"; session: embed; accounting: embed"},
          {"UserSessionStarted", "User user = 1; Session session = 2; Accounting accounting = 3",
           "user: \"User\"; session: embed; accounting: embed"},
          {"UserSessionEnd", "User user = 1; Session session = 2; Accounting accounting = 3",
           "user: \"User\"; session: embed; accounting: embed"},
          {"UserAdded", "User user = 1; Accounting accounting = 2",
           "user: \"User\"; accounting: embed"},
          {"UserRemoved", "User user = 1; Accounting accounting = 2",
           "user: \"User\"; accounting: embed"},
          {"GroupCredentialsChanged", "Group group = 1; Accounting accounting = 2",
           "group: \"Group\"; accounting: embed"},
          {"GroupAdded", "Group group = 1; Accounting accounting = 2",
           "group: \"Group\"; accounting: embed"},
          {"GroupRemoved", "Group group = 1; Accounting accounting = 2",
           "group: \"Group\"; accounting: embed"},
          {"YaraScanFile", "File file = 1; repeated yara.Match matches = 2",
           "file: \"File\"; matches: \"Matches\""},
          {"YaraScanProcess", "Process process = 1; repeated yara.Match matches = 2",
           "process: \"Target\"; matches: \"Matches\""},
          {"AgentError", "string message = 1; DebugInfo debug_info = 2",
           "message: \"Message\"; debug_info: -"},
          {"EventData",
           "platform_event: Heartbeat heartbeat = 1; "
           "platform_event: AgentError error = 2; "
           "platform_event: ProcessCreate process_create = 102; "
           "platform_event: ProcessFork process_fork = 103; "
           "platform_event: ProcessExec process_exec = 104; "
           "platform_event: ProcessExit process_exit = 105; "
           "platform_event: ProcessChDir process_ch_dir = 106; "
           "platform_event: ProcessChRoot process_ch_root = 107; "
           "platform_event: ProcessCredentialsChanged process_credentials_changed = 108; "
           "platform_event: ProcessDebuggingStarted process_debugging_started = 109; "
           "platform_event: ProcessMmap process_mmap = 110; "
           "platform_event: ProcessMprotect process_mprotect = 111; "
           "platform_event: ProcessEnvSet process_env_set = 112; "
           "platform_event: ProcessEnvUnset process_env_unset = 113; "
           "platform_event: FileCreate file_create = 200; "
           "platform_event: FileOpen file_open = 201; "
           "platform_event: FileClose file_close = 202; "
           "platform_event: FileDelete file_delete = 203; "
           "platform_event: FileWrite file_write = 204; "
           "platform_event: FileRename file_rename = 205; "
           "platform_event: FileLink file_link = 206; "
           "platform_event: FileTruncate file_truncate = 207; "
           "platform_event: FileAttributesChanged file_attributes_changed = 208; "
           "platform_event: FileOwnerChanged file_owner_changed = 209; "
           "platform_event: FileRead file_read = 210; "
           "platform_event: FileImageLoaded file_image_loaded = 211; "
           "platform_event: FileSystemMount file_system_mount = 212; "
           "platform_event: FileSystemUnmount file_system_unmount = 213; "
           "platform_event: FileSetExtAttr file_set_ext_attr = 218; "
           "platform_event: NetworkConnectionEstablished network_connection_established = 301; "
           "platform_event: NetworkDnsQuery network_dns_query = 302; "
           "platform_event: NetworkListen network_listen = 303; "
           "platform_event: ServiceStarted service_started = 400; "
           "platform_event: ServiceStopped service_stopped = 401; "
           "platform_event: UserAuthrization user_authorization = 500; "
           "platform_event: UserAuthentication user_authentication = 501; "
           "platform_event: UserCredentialsChanged user_credentials_changed = 502; "
           "platform_event: UserSessionStarted user_session_started = 503; "
           "platform_event: UserSessionEnd user_session_end = 504; "
           "platform_event: UserAdded user_added = 505; "
           "platform_event: UserRemoved user_removed = 506; "
           "platform_event: GroupCredentialsChanged group_credentials_changed = 600; "
           "platform_event: GroupAdded group_added = 601; "
           "platform_event: GroupRemoved group_removed = 602; "
           "platform_event: YaraScanFile yara_scan_file = 700; "
           "platform_event: YaraScanProcess yara_scan_process = 701; "
           "platform_event: linux.LinuxAuditConfigChanged linux_audit_config_changed = 1000; "
           "platform_event: linux.LinuxNetfilterConfigChanged linux_netfilter_config_changed = "
           "1001; "
           "platform_event: linux.LibrarySymbolOverload linux_library_func_overloaded = 1002; "
           "platform_event: linux.BpfProgramLoaded linux_bpf_prog_loaded = 1003; "
           "platform_event: linux.BpfProgramUnloaded linux_bpf_prog_unloaded = 1004; "
           "platform_event: linux.Ptrace linux_ptrace = 1005; "
           "platform_event: windows.RegistryCreateKey windows_registry_create_key = 3000; "
           "platform_event: windows.RegistryDeleteKey windows_registry_delete_key = 3001; "
           "platform_event: windows.RegistryRenameKey windows_registry_rename_key = 3002; "
           "platform_event: windows.RegistrySetValueKey windows_registry_set_value_key = 3003; "
           "platform_event: windows.RegistryDeleteValueKey windows_registry_delete_value_key = "
           "3004; "
           "platform_event: windows.EtwDns windows_etw_dns = 3005; "
           "platform_event: windows.EtwCveAudit windows_etw_cve_audit = 3006; "
           "platform_event: windows.EtwPowershell windows_etw_powershell = 3007; "
           "platform_event: windows.EtwWmiActivity windows_etw_wmi_activity = 3008; "
           "platform_event: windows.EtwDefenderAvDetection windows_etw_defender_av_detection = "
           "3009; "
           "platform_event: windows.EtwAmsi windows_etw_amsi = 3010; "
           "platform_event: windows.EtwConsumerBinding windows_etw_consumer_binding = 3011",
           "heartbeat: embed; error: \"Error\"; process_create: embed; "
           "process_fork: embed; process_exec: embed; process_exit: embed; "
           "process_ch_dir: embed; process_ch_root: embed; "
           "process_credentials_changed: embed; process_debugging_started: embed; "
           "process_mmap: embed; process_mprotect: embed; process_env_set: embed; "
           "process_env_unset: embed; file_create: embed; file_open: embed; "
           "file_close: embed; file_delete: embed; file_write: embed; "
           "file_rename: embed; file_link: embed; file_truncate: embed; "
           "file_attributes_changed: embed; file_owner_changed: embed; "
           "file_read: embed; file_image_loaded: embed; file_system_mount: embed; "
           "file_system_unmount: embed; file_set_ext_attr: embed; "
           "network_connection_established: embed; network_dns_query: embed; "
           "network_listen: embed; service_started: embed; service_stopped: embed; "
           "user_authorization: embed; user_authentication: embed; "
           "user_credentials_changed: embed; user_session_started: embed; "
           "user_session_end: embed; user_added: embed; user_removed: embed; "
           "group_credentials_changed: embed; group_added: embed; "
           "group_removed: embed; yara_scan_file: embed; yara_scan_process: embed; "
           "linux_audit_config_changed: embed; "
           "linux_netfilter_config_changed: embed; "
           "linux_library_func_overloaded: embed; linux_bpf_prog_loaded: embed; "
           "linux_bpf_prog_unloaded: embed; linux_ptrace: embed; "
           "windows_registry_create_key: embed; "
           "windows_registry_delete_key: embed; "
           "windows_registry_rename_key: embed; "
           "windows_registry_set_value_key: embed; "
           "windows_registry_delete_value_key: embed; windows_etw_dns: embed; "
           "windows_etw_cve_audit: embed; windows_etw_powershell: embed; "
           "windows_etw_wmi_activity: embed; "
           "windows_etw_defender_av_detection: embed; windows_etw_amsi: embed; "
           "windows_etw_consumer_binding: embed"},
          {"Host",
           "string name = 1; string machine_id = 2; "
           "google.protobuf.Timestamp boot_time = 3",
           "name: \"Host\"; machine_id: \"MachineId\"; "
           "boot_time: \"BootTime\" fmt=formatters:TimeFormatter"},
          {"Event",
           "string event_id = 1; optional string parent_event_id = 10; "
           "google.protobuf.Timestamp time = 3; Host host = 2; "
           "optional Process process = 4; int64 event_type = 5; "
           "EventData data = 6; optional string source = 7; string cert_name = 8",
           "event_id: \"EventId\"; parent_event_id: \"ParentEventId\"; "
           "time: \"Time\" fmt=formatters:TimeFormatter; host: embed; "
           "process: \"Process\"; event_type: \"EventType\"; data: embed; "
           "source: \"Source\"; cert_name: \"Certificate\""},
      });
}

TEST(EndpointSchema, MessageOptions) {
  const FileDescriptor* endpoint = EndpointFile();
  for (const FileDescriptor* f : {CoreFile(), endpoint}) {
    for (int i = 0; i < f->message_type_count(); ++i) {
      const Descriptor* m = f->message_type(i);
      const bool root = m == ep::EventData::descriptor();
      const bool deprecated = m == ep::NewPath::descriptor() || m == ep::Destination::descriptor();
      EXPECT_EQ(m->options().GetExtension(p2h::index_root), root) << m->name();
      EXPECT_EQ(m->options().HasExtension(p2h::index_root), root) << m->name();
      EXPECT_EQ(m->options().deprecated(), deprecated) << m->name();
    }
  }
}

int CountIndexed(const FileDescriptor* f) {
  int n = 0;
  for (int i = 0; i < f->message_type_count(); ++i) {
    const Descriptor* m = f->message_type(i);
    for (int j = 0; j < m->field_count(); ++j) {
      n += m->field(j)->options().GetExtension(p2h::index) ? 1 : 0;
    }
  }
  return n;
}

TEST(EndpointSchema, IndexedFieldCounts) {
  EXPECT_EQ(CountIndexed(CoreFile()), 26);
  EXPECT_EQ(CountIndexed(EndpointFile()), 0);
}

TEST(EndpointSchema, OptionsReadBackThroughTheRegistry) {
  const DescriptorPool* pool = DescriptorPool::generated_pool();
  const Descriptor* process = pool->FindMessageTypeByName("qor.xdr.endpoint.Process");
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(process->FindFieldByName("process_uuid")->options().GetExtension(p2h::key), "UniqueId");
  const Descriptor* soa = pool->FindMessageTypeByName("qor.xdr.endpoint.DnsSoa");
  ASSERT_NE(soa, nullptr);
  EXPECT_EQ(soa->FindFieldByName("minimu")->options().GetExtension(p2h::key), "Minimum");
  EXPECT_EQ(soa->FindFieldByName("minimu")->json_name(), "minimu");
}

// JSON names are lowerCamelCase of the field names, none declared.
TEST(EndpointSchema, JsonNames) {
  for (const FileDescriptor* f : {CoreFile(), EndpointFile()}) {
    for (int i = 0; i < f->message_type_count(); ++i) {
      const Descriptor* m = f->message_type(i);
      for (int j = 0; j < m->field_count(); ++j) {
        const FieldDescriptor* fd = m->field(j);
        std::string camel;
        bool up = false;
        for (char ch : fd->name()) {
          if (ch == '_') {
            up = true;
          } else {
            camel += up ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch))) : ch;
            up = false;
          }
        }
        EXPECT_EQ(fd->json_name(), camel) << m->name() << "." << fd->name();
        EXPECT_FALSE(fd->has_json_name()) << m->name() << "." << fd->name();
      }
    }
  }
  EXPECT_EQ(ep::Process::descriptor()->FindFieldByName("process_uuid")->json_name(), "processUuid");
}

// ---- The generated interface ----

TEST(EndpointGenerated, AbsentMessagesReadAsZero) {
  const ep::Event event;
  EXPECT_EQ(event.event_id(), "");
  EXPECT_FALSE(event.has_parent_event_id());
  EXPECT_EQ(event.parent_event_id(), "");
  EXPECT_EQ(event.event_type(), 0);
  EXPECT_FALSE(event.has_process());
  // Chains through absent messages end in zero values, never fail.
  EXPECT_EQ(event.process().image().file().path(), "");
  EXPECT_EQ(event.process().image().hash().algorithm(), ep::HASH_TYPE_UNSPECIFIED);
  EXPECT_EQ(event.process().user().identifier(), 0);
  EXPECT_FALSE(event.process().user().has_identifier());
  EXPECT_EQ(event.process().image().file().platform_case(), ep::File::PLATFORM_NOT_SET);
  EXPECT_EQ(event.data().platform_event_case(), ep::EventData::PLATFORM_EVENT_NOT_SET);
  EXPECT_EQ(event.data().file_read().target().path(), "");
  EXPECT_EQ(event.data().network_dns_query().direction(), ep::NETWORK_DIRECTION_UNSPECIFIED);
  EXPECT_EQ(event.data().yara_scan_file().matches_size(), 0);
  EXPECT_FALSE(event.data().user_session_end().has_session());
  EXPECT_EQ(event.data().error().debug_info().stacktrace_size(), 0);
  EXPECT_EQ(event.ByteSizeLong(), 0u);
}

TEST(EndpointGenerated, OneofMembersReplaceEachOther) {
  ep::File file;
  file.mutable_windows();
  EXPECT_EQ(file.platform_case(), ep::File::kWindows);
  EXPECT_FALSE(file.has_linux());
  file.mutable_linux();
  EXPECT_EQ(file.platform_case(), ep::File::kLinux);
  EXPECT_FALSE(file.has_windows());
  EXPECT_EQ(&file.windows(), &qor::xdr::endpoint::windows::File::default_instance());

  ep::EventData data;
  data.mutable_file_open()->mutable_file()->set_path("/a");
  data.mutable_process_exec();
  EXPECT_EQ(data.platform_event_case(), ep::EventData::kProcessExec);
  EXPECT_FALSE(data.has_file_open());
  EXPECT_EQ(data.file_open().file().path(), "");

  // The two credential oneofs are independent of each other.
  ep::ProcessCredentialsChanged creds;
  creds.mutable_new_linux();
  creds.mutable_old_linux();
  EXPECT_TRUE(creds.has_new_linux());
  EXPECT_TRUE(creds.has_old_linux());
}

TEST(EndpointGenerated, OptionalZeroIsWrittenImplicitZeroIsNot) {
  ep::User root;
  root.set_identifier(0);
  EXPECT_TRUE(root.has_identifier());
  EXPECT_EQ(root.SerializeAsString(), std::string("\x08\x00", 2));

  ep::Process process;
  process.set_process_id(0);
  process.set_process_uuid("");
  EXPECT_EQ(process.SerializeAsString(), "");
  process.set_parent_process_uuid("");
  EXPECT_EQ(process.SerializeAsString(), std::string("\x12\x00", 2));

  ep::User decoded;
  ASSERT_TRUE(decoded.ParseFromString(root.SerializeAsString()));
  EXPECT_TRUE(decoded.has_identifier());
  ASSERT_TRUE(decoded.ParseFromString(ep::User().SerializeAsString()));
  EXPECT_FALSE(decoded.has_identifier());
  EXPECT_EQ(decoded.identifier(), 0);

  std::string json;
  ASSERT_TRUE(google::protobuf::util::MessageToJsonString(root, &json).ok());
  EXPECT_EQ(json, "{\"identifier\":0}");
}

TEST(EndpointGenerated, UndeclaredEnumNumbersStayNumbers) {
  EXPECT_EQ(ep::HashType_Name(ep::HASH_TYPE_SHA1), "HASH_TYPE_SHA1");
  EXPECT_EQ(ep::HashType_descriptor()->FindValueByNumber(9), nullptr);
  ep::Hash hash;
  hash.set_algorithm(static_cast<ep::HashType>(9));
  std::string text;
  ASSERT_TRUE(google::protobuf::TextFormat::PrintToString(hash, &text));
  EXPECT_EQ(text, "algorithm: 9\n");
  ep::Hash decoded;
  ASSERT_TRUE(decoded.ParseFromString(hash.SerializeAsString()));
  EXPECT_EQ(static_cast<int>(decoded.algorithm()), 9);
}

TEST(EndpointGenerated, UnknownFieldsSurviveARoundTrip) {
  // Field 9 is no field of Event; field 99 is unknown too.
  const std::string wire("\x0a\x01\x45\x48\x07\x9a\x06\x02hi", 10);
  ep::Event event;
  ASSERT_TRUE(event.ParseFromString(wire));
  EXPECT_EQ(event.event_id(), "E");
  EXPECT_EQ(event.GetReflection()->GetUnknownFields(event).field_count(), 2);
  EXPECT_EQ(event.SerializeAsString(), wire);
  event.Clear();
  EXPECT_EQ(event.GetReflection()->GetUnknownFields(event).field_count(), 0);
}

// A field path of declared names, as the event filters walk it.
const Message* Walk(const Message& root, std::string_view path, std::string* leaf) {
  const Message* cur = &root;
  while (true) {
    const size_t dot = path.find('.');
    const std::string step(path.substr(0, dot));
    const FieldDescriptor* f = cur->GetDescriptor()->FindFieldByName(step);
    if (f == nullptr) return nullptr;
    if (dot == std::string_view::npos) {
      if (f->type() != FieldDescriptor::TYPE_STRING) return nullptr;
      *leaf = cur->GetReflection()->GetString(*cur, f);
      return cur;
    }
    if (f->message_type() == nullptr || f->is_repeated()) return nullptr;
    cur = &cur->GetReflection()->GetMessage(*cur, f);
    path.remove_prefix(dot + 1);
  }
}

TEST(EndpointGenerated, FieldPathsUseDeclaredNames) {
  ep::Event event;
  event.mutable_data()->mutable_file_read()->mutable_target()->set_path("/etc/shadow");
  event.mutable_process()->mutable_image()->mutable_file()->set_path("/bin/cat");
  struct Case {
    std::string_view path;
    bool found;
    std::string_view value;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"data.file_read.target.path", true, "/etc/shadow"},
           {"process.image.file.path", true, "/bin/cat"},
           {"data.file_write.target.path", true, ""},  // another member: zero value
           {"data.fileRead.target.path", false, ""},   // JSON names reach nothing
           {"data.platform_event.file_read.target.path", false, ""},
       }) {
    std::string leaf;
    EXPECT_EQ(Walk(event, c.path, &leaf) != nullptr, c.found) << c.path;
    EXPECT_EQ(leaf, c.value) << c.path;
  }
}

TEST(EndpointGenerated, EventDeclaresFieldsOutOfNumberOrder) {
  const Descriptor* event = ep::Event::descriptor();
  struct Case {
    std::string_view name;
    int number;
  };
  const std::vector<Case> cases = {{"event_id", 1}, {"parent_event_id", 10}, {"time", 3},
                                   {"host", 2},     {"process", 4},          {"event_type", 5},
                                   {"data", 6},     {"source", 7},           {"cert_name", 8}};
  ASSERT_EQ(event->field_count(), static_cast<int>(cases.size()));
  for (int i = 0; i < event->field_count(); ++i) {
    EXPECT_EQ(event->field(i)->name(), cases[i].name) << i;
    EXPECT_EQ(event->field(i)->number(), cases[i].number) << i;
  }
  EXPECT_EQ(event->FindFieldByNumber(9), nullptr);
}

}  // namespace
