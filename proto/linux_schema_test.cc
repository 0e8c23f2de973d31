// Audit of the Linux, module-status and YARA schemas as the generated code
// registered them: every peer decodes these numbers, so a drift in a number,
// a type, the declaration order or a human-form option is a wire break.
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "plugins/p2h/descriptor.pb.h"
#include "qor/xdr/endpoint/common/module.pb.h"
#include "qor/xdr/endpoint/linux/linux.pb.h"
#include "qor/xdr/endpoint/yara/yara.pb.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::Message;

constexpr char kLinuxFile[] = "qor/xdr/endpoint/linux/linux.proto";
constexpr char kModuleFile[] = "qor/xdr/endpoint/common/module.proto";
constexpr char kYaraFile[] = "qor/xdr/endpoint/yara/yara.proto";
constexpr char kOptionsImport[] = "plugins/p2h/descriptor.proto";

const FileDescriptor* SchemaFile(const char* name) {
  // Touch one generated type per file so the linker keeps its registration.
  (void)qor::xdr::endpoint::linux::Ptrace::descriptor();
  (void)qor::xdr::endpoint::yara::Match::descriptor();
  (void)qor::xdr::endpoint::common::ModuleStatus_descriptor();
  return DescriptorPool::generated_pool()->FindFileByName(name);
}

// One field as "[?|*]name=number:type[@Key]": ? marks proto3 optional, * a
// list; the type is the scalar's name or the short name of the message or enum.
std::string FieldToken(const FieldDescriptor* f) {
  std::string out;
  if (f->is_repeated()) out += "*";
  if (f->has_optional_keyword()) out += "?";
  out += f->name() + "=" + std::to_string(f->number()) + ":";
  if (f->message_type()) {
    out += f->message_type()->name();
  } else if (f->enum_type()) {
    out += f->enum_type()->name();
  } else {
    out += f->type_name();
  }
  if (f->options().HasExtension(p2h::key)) out += "@" + f->options().GetExtension(p2h::key);
  return out;
}

std::string Fields(const Descriptor* m) {
  std::string out;
  for (int i = 0; i < m->field_count(); ++i) {
    if (i) out += " ";
    out += FieldToken(m->field(i));
  }
  return out;
}

// Names of every option set on an options message, extensions included.
std::set<std::string> SetOptions(const Message& options) {
  std::vector<const FieldDescriptor*> set;
  options.GetReflection()->ListFields(options, &set);
  std::set<std::string> names;
  for (const FieldDescriptor* f : set) names.insert(f->full_name());
  return names;
}

struct MessageRow {
  const char* name;
  const char* fields;
};

// Messages of the Linux file in declaration order (the index is the position).
const std::vector<MessageRow>& LinuxMessages() {
  static const std::vector<MessageRow> rows = {
      {"User", ""},
      {"Group", ""},
      {"FileOpenOptions",
       "raw_value=20:int32@Flags accmode=1:bool@Accmode async=2:bool@Async cloexec=3:bool@Cloexec "
       "direct=4:bool@Direct directory=5:bool@Directory dsync=6:bool@Dsync fsync=7:bool@Fsync "
       "largefile=8:bool@Largefile ndelay=9:bool@Ndelay noatime=10:bool@Noatime "
       "noctty=11:bool@Noctty nofollow=12:bool@Nofollow nonblock=13:bool@Nonblock "
       "rdonly=14:bool@Rdonly rsync=15:bool@Rsync"},
      {"FilePermissions",
       "raw_value=10:int32@Flags group_read=1:bool@GroupRead group_write=2:bool@GroupWrite "
       "group_execute=3:bool@GroupExecute other_read=4:bool@OtherRead "
       "other_write=5:bool@OtherWrite other_execute=6:bool@OtherExecute"},
      {"DebugInfo", ""},
      {"FileAttributes", ""},
      {"File", "inode=1:uint64@Inode ?ns_relative_path=2:string@NamespacePath"},
      {"Signature", ""},
      {"Image", ""},
      {"MemoryRegion",
       "start=1:fixed64@Start end=2:fixed64@End read=3:bool@Read write=4:bool@Write "
       "execute=5:bool@Execute shared=6:bool@Shared ?name=7:string@Name"},
      {"MmapFlags",
       "raw_value=21:int64@Flags map32bit=1:bool@Map32bit anon=2:bool@Anon "
       "anonymous=3:bool@Anonymous denywrite=4:bool@Denywrite executable=5:bool@Executable "
       "grows_down=6:bool@GrowsDown hugetlb=7:bool@Hugetlb locked=8:bool@Locked "
       "nonblock=9:bool@Nonblock noreserve=10:bool@Noreserve populate=11:bool@Populate "
       "stack=12:bool@Stack sync=13:bool@Sync fixed=14:bool@Fixed "
       "fixed_noreplace=15:bool@FixedNoreplace huge_mask=16:bool@HugeMask "
       "huge_shift=17:bool@HugeShift private=18:bool@Private shared=19:bool@Shared "
       "shared_validate=20:bool@SharedValidate"},
      {"ProcessSecurityContext",
       "subj_user=1:string@SubjUser subj_role=2:string@SubjRole subj_domain=4:string@SubjDomain "
       "subj_category=5:string@SubjCategory subj_level=6:string@SubjLevel"},
      {"ProcessOomParams", "score=1:int32@Score adjust=2:int32@Adjust score_adjust=3:int32@ScoreAdjust"},
      {"Creds",
       "set_uid=1:bool@SetUid set_gid=2:bool@SetGid uid=3:int32@Uid gid=4:int32@Gid "
       "euid=5:int32@EUid egid=6:int32@EGid suid=7:int32@SUid sgid=8:int32@SGid "
       "fsuid=9:int32@FsUid fsgid=10:int32@FsGid"},
      {"NamespacesDiff",
       "cgroup=1:bool@Cgroup ipc=2:bool@Ipc mnt=3:bool@Mnt net=4:bool@Net pid=5:bool@Pid "
       "pid_for_children=6:bool@PidForChildren time=7:bool@Time "
       "time_for_children=8:bool@TimeForChildren user=9:bool@User uts=10:bool@Uts"},
      {"Namespaces",
       "cgroup=1:uint32@Cgroup ipc=2:uint32@Ipc mnt=3:uint32@Mnt net=4:uint32@Net pid=5:uint32@Pid "
       "pid_for_children=6:uint32@PidForChildren time=7:uint32@Time "
       "time_for_children=8:uint32@TimeForChildren user=9:uint32@User uts=10:uint32@Uts "
       "creds=11:Creds@Creds"},
      {"DockerPort", "ip=1:string@Ip private_port=2:uint32@PrivatePort public_port=3:uint32@PublicPort type=4:string@Type"},
      {"DockerMountPoint",
       "mount_type=1:string@MountType name=2:string@Name source=3:string@Source "
       "destination=4:string@Destination driver=5:string@Driver mode=6:string@Mode rw=7:bool@RW "
       "propagation=8:string@Propagation"},
      {"DockerContainer",
       "id=1:string@Id *names=2:string@String image=3:string@Image image_id=4:string@ImageId "
       "command=5:string@Command created=6:int64@Created *ports=7:DockerPort@Ports "
       "size_rw=8:int64@SizeRw size_root_fs=9:int64@SizeRootFs state=10:string@State "
       "status=11:string@Status *mounts=12:DockerMountPoint@Mounts"},
      {"Container", "id=1:string@Id name=2:string@Name image=3:string@Image image_id=4:string@ImageId created=5:int64@Created"},
      {"ProcessGroupInfo", "group_id=1:int32@GroupLeader session_id=2:int32@SessionLeader"},
      {"Process",
       "security_context=1:ProcessSecurityContext oom_params=2:ProcessOomParams "
       "*memory_map=3:MemoryRegion@MemoryRegions namespaces=4:Namespaces@Namespace "
       "ns_changed=5:NamespacesDiff@NamespaceDiffers docker=6:DockerContainer@Docker "
       "creds=7:Creds@Credentials ?container_meta=8:Container@Container"},
      {"OperationSystem", "distro_type=1:string@Distributive *package_managers=2:string@PackageManager"},
      {"SessionExitStatus", "termination_status=1:int32@TerminationStatus exit_code=2:int32@ExitCode"},
      {"Session",
       "source=1:string@Source username=2:string@Username type=3:SessionType@Type pid=4:int32@Pid "
       "device_name=5:string@DeviceName ?ut_id=6:string@UtId host=7:string@Host id=8:int32@Id "
       "time=9:string@Time address=10:string@Address ?exit_status=11:SessionExitStatus@ExitStatus"},
      {"Service",
       "security_context=1:ProcessSecurityContext@SecurityContext terminal=2:string@Terminal "
       "hostname=3:string@Hostname addr=4:string@Addr"},
      {"Accounting", "operation_name=1:string@Operation grantors=2:string@Grantors"},
      {"LinuxAuditConfigChanged", "list=1:string operation=2:string"},
      {"LinuxNetfilterConfigChanged",
       "table=1:string@Table family=2:int32@Family entries=3:int32@Entries "
       "operation=4:string@Operation saddr=5:string@Saddr"},
      {"LibrarySymbolOverload", "name=1:string@SymbolName"},
      {"BpfProgramLoaded", "prog_id=1:int32@ProgID"},
      {"BpfProgramUnloaded", "prog_id=1:int32@ProgID"},
      {"MountFlags", ""},
      {"Ptrace", "raw_request=1:uint32@Flags request=2:PtraceRequest@Request tracee_uuid=3:string@UUID"},
  };
  return rows;
}

const std::vector<MessageRow>& YaraMessages() {
  static const std::vector<MessageRow> rows = {
      {"MatchString", "name=1:string@Name offset=2:uint64@Offset"},
      {"Match",
       "rule_name=1:string@Rule description=2:string@Description severity=3:uint64@Severity "
       "*strings=4:MatchString@Strings silent=5:bool@Silent"},
  };
  return rows;
}

// Field options beyond `key`, by "Message.field".
const std::set<std::string>& Deprecated() {
  static const std::set<std::string> s = [] {
    std::set<std::string> out = {"Process.oom_params", "Process.namespaces", "Process.docker"};
    for (const char* f : {"accmode", "async", "cloexec", "direct", "directory", "dsync", "fsync",
                          "largefile", "ndelay", "noatime", "noctty", "nofollow", "nonblock",
                          "rdonly", "rsync"})
      out.insert(std::string("FileOpenOptions.") + f);
    for (const char* f : {"group_read", "group_write", "group_execute", "other_read",
                          "other_write", "other_execute"})
      out.insert(std::string("FilePermissions.") + f);
    for (const char* f : {"map32bit", "anon", "anonymous", "denywrite", "executable", "grows_down",
                          "hugetlb", "locked", "nonblock", "noreserve", "populate", "stack", "sync",
                          "fixed", "fixed_noreplace", "huge_mask", "huge_shift", "private",
                          "shared", "shared_validate"})
      out.insert(std::string("MmapFlags.") + f);
    return out;
  }();
  return s;
}

const std::set<std::string> kEmbedded = {"Process.security_context", "Process.oom_params"};

const std::map<std::string, std::string> kFormatters = {
    {"FileOpenOptions.raw_value", "linux_formatters:OpenFlagsFormatter[int32]"},
    {"FilePermissions.raw_value", "linux_formatters:PermsFormatter[int32]"},
    {"MemoryRegion.start", "formatters:HexFormatter[int64]"},
    {"MemoryRegion.end", "formatters:HexFormatter[int64]"},
    {"MmapFlags.raw_value", "linux_formatters:MapFlagsFormatter[int64]"},
    {"MatchString.offset", "formatters:HexFormatter[uint64]"},
};

// Every field's options: nothing but deprecated and the p2h options above.
void ExpectFieldOptions(const Descriptor* m) {
  for (int i = 0; i < m->field_count(); ++i) {
    const FieldDescriptor* f = m->field(i);
    const std::string id = m->name() + "." + f->name();
    const auto& o = f->options();
    std::set<std::string> want;
    if (Deprecated().count(id)) want.insert("google.protobuf.FieldOptions.deprecated");
    if (o.HasExtension(p2h::key)) want.insert("p2h.key");
    if (kEmbedded.count(id)) want.insert("p2h.embed");
    if (kFormatters.count(id)) want.insert("p2h.formatter");
    EXPECT_EQ(SetOptions(o), want) << id;
    EXPECT_EQ(o.deprecated(), Deprecated().count(id) == 1) << id;
    if (kEmbedded.count(id)) {
      EXPECT_TRUE(o.GetExtension(p2h::embed)) << id;
    }
    if (auto it = kFormatters.find(id); it != kFormatters.end()) {
      EXPECT_EQ(o.GetExtension(p2h::formatter), it->second) << id;
    }
  }
}

void ExpectPlainMessage(const Descriptor* m) {
  EXPECT_TRUE(SetOptions(m->options()).empty()) << m->name();
  EXPECT_EQ(m->nested_type_count(), 0) << m->name();
  EXPECT_EQ(m->enum_type_count(), 0) << m->name();
  EXPECT_EQ(m->extension_count(), 0) << m->name();
  EXPECT_EQ(m->extension_range_count(), 0) << m->name();
  EXPECT_EQ(m->reserved_range_count(), 0) << m->name();
  EXPECT_EQ(m->reserved_name_count(), 0) << m->name();
}

void ExpectFileShape(const FileDescriptor* file, const char* package, int messages, int enums) {
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->package(), package);
  EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO3);
  ASSERT_EQ(file->dependency_count(), 1);
  EXPECT_EQ(file->dependency(0)->name(), kOptionsImport);
  EXPECT_EQ(file->message_type_count(), messages);
  EXPECT_EQ(file->enum_type_count(), enums);
  EXPECT_EQ(file->extension_count(), 0);
  EXPECT_EQ(file->service_count(), 0);
}

void ExpectMessages(const FileDescriptor* file, const std::vector<MessageRow>& rows) {
  ASSERT_EQ(file->message_type_count(), static_cast<int>(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i) {
    const Descriptor* m = file->message_type(static_cast<int>(i));
    EXPECT_EQ(m->name(), rows[i].name) << "message " << i;
    EXPECT_EQ(Fields(m), rows[i].fields) << m->name();
    ExpectPlainMessage(m);
    ExpectFieldOptions(m);
  }
}

struct EnumValueRow {
  const char* name;
  int number;
};

void ExpectEnum(const EnumDescriptor* e, const char* name, bool autonaming,
                const std::vector<EnumValueRow>& values) {
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->name(), name);
  std::set<std::string> want;
  if (autonaming) want.insert("p2h.autonaming");
  EXPECT_EQ(SetOptions(e->options()), want) << name;
  EXPECT_EQ(e->options().GetExtension(p2h::autonaming), autonaming) << name;
  EXPECT_EQ(e->reserved_range_count(), 0) << name;
  ASSERT_EQ(e->value_count(), static_cast<int>(values.size())) << name;
  for (int i = 0; i < e->value_count(); ++i) {
    EXPECT_EQ(e->value(i)->name(), values[i].name) << name << " value " << i;
    EXPECT_EQ(e->value(i)->number(), values[i].number) << values[i].name;
    EXPECT_TRUE(SetOptions(e->value(i)->options()).empty()) << values[i].name;
  }
}

// Rows of consecutive numbers: the first number and the names that follow it.
std::vector<EnumValueRow> Runs(const std::vector<std::pair<int, std::vector<const char*>>>& runs) {
  std::vector<EnumValueRow> out;
  for (const auto& [first, names] : runs) {
    int n = first;
    for (const char* name : names) out.push_back({name, n++});
  }
  return out;
}

TEST(LinuxSchema, FileDeclaresItsPackageImportAndCounts) {
  const FileDescriptor* file = SchemaFile(kLinuxFile);
  ExpectFileShape(file, "qor.xdr.endpoint.linux", 34, 3);
  EXPECT_TRUE(SetOptions(file->options()).empty());
}

TEST(LinuxSchema, MessagesFieldsAndKeysInDeclarationOrder) {
  const FileDescriptor* file = SchemaFile(kLinuxFile);
  ASSERT_NE(file, nullptr);
  ExpectMessages(file, LinuxMessages());
  // Spot checks of positions other code names by index.
  EXPECT_EQ(qor::xdr::endpoint::linux::User::descriptor()->index(), 0);
  EXPECT_EQ(qor::xdr::endpoint::linux::Process::descriptor()->index(), 21);
  EXPECT_EQ(qor::xdr::endpoint::linux::Ptrace::descriptor()->index(), 33);
}

TEST(LinuxSchema, EveryOptionIsWhereTheSchemaPutsIt) {
  // Counted once more from the other side, so a table typo cannot hide.
  const FileDescriptor* file = SchemaFile(kLinuxFile);
  ASSERT_NE(file, nullptr);
  int fields = 0, keys = 0, deprecated = 0, embeds = 0, formatters = 0, fixed64 = 0;
  for (int i = 0; i < file->message_type_count(); ++i) {
    const Descriptor* m = file->message_type(i);
    for (int j = 0; j < m->field_count(); ++j) {
      const auto& o = m->field(j)->options();
      ++fields;
      keys += o.HasExtension(p2h::key);
      deprecated += o.deprecated();
      embeds += o.HasExtension(p2h::embed);
      formatters += o.HasExtension(p2h::formatter);
      fixed64 += m->field(j)->type() == FieldDescriptor::TYPE_FIXED64;
      EXPECT_FALSE(o.HasExtension(p2h::index)) << m->field(j)->full_name();
    }
  }
  EXPECT_EQ(deprecated, 15 + 6 + 20 + 3);
  EXPECT_EQ(embeds, 2);
  EXPECT_EQ(formatters, 5);
  EXPECT_EQ(fixed64, 2);  // start and end of MemoryRegion
  EXPECT_EQ(fields, 165);
  // All fields but the two embedded ones and the two of the audit event.
  EXPECT_EQ(keys, fields - 4);
}

TEST(LinuxSchema, OneofsAndPresence) {
  struct Row {
    const char* message;
    std::vector<std::string> oneofs;  // real oneofs first, then synthetic ones
  };
  for (const Row& r : std::initializer_list<Row>{
           {"File", {"_ns_relative_path"}},
           {"MemoryRegion", {"_name"}},
           {"Process", {"container", "_container_meta"}},
           {"Session", {"_ut_id", "_exit_status"}},
       }) {
    const Descriptor* m = SchemaFile(kLinuxFile)->FindMessageTypeByName(r.message);
    ASSERT_NE(m, nullptr) << r.message;
    std::vector<std::string> got;
    for (int i = 0; i < m->oneof_decl_count(); ++i) got.push_back(m->oneof_decl(i)->name());
    EXPECT_EQ(got, r.oneofs) << r.message;
  }
  const Descriptor* process = qor::xdr::endpoint::linux::Process::descriptor();
  const auto* container = process->FindOneofByName("container");
  ASSERT_NE(container, nullptr);
  EXPECT_FALSE(container->is_synthetic());
  ASSERT_EQ(container->field_count(), 1);
  EXPECT_EQ(container->field(0)->name(), "docker");
  // Every other message of the file has no oneof at all.
  const FileDescriptor* file = SchemaFile(kLinuxFile);
  int with_oneofs = 0;
  for (int i = 0; i < file->message_type_count(); ++i)
    with_oneofs += file->message_type(i)->oneof_decl_count() > 0;
  EXPECT_EQ(with_oneofs, 4);
  // Message fields have presence; implicit scalars do not.
  EXPECT_TRUE(qor::xdr::endpoint::linux::Namespaces::descriptor()->FindFieldByName("creds")->has_presence());
  EXPECT_FALSE(qor::xdr::endpoint::linux::File::descriptor()->FindFieldByName("inode")->has_presence());
  EXPECT_TRUE(qor::xdr::endpoint::linux::File::descriptor()->FindFieldByName("ns_relative_path")->has_presence());
}

TEST(LinuxSchema, JsonNamesAreTheLowerCamelFieldNames) {
  struct Row {
    const char* field;
    const char* json;
  };
  for (const Row& r : std::initializer_list<Row>{
           {"qor.xdr.endpoint.linux.FileOpenOptions.raw_value", "rawValue"},
           {"qor.xdr.endpoint.linux.MmapFlags.map32bit", "map32bit"},
           {"qor.xdr.endpoint.linux.File.ns_relative_path", "nsRelativePath"},
           {"qor.xdr.endpoint.linux.Namespaces.time_for_children", "timeForChildren"},
           {"qor.xdr.endpoint.yara.Match.rule_name", "ruleName"},
       }) {
    const FieldDescriptor* f = DescriptorPool::generated_pool()->FindFieldByName(r.field);
    ASSERT_NE(f, nullptr) << r.field;
    EXPECT_EQ(f->json_name(), r.json) << r.field;
  }
}

TEST(LinuxSchema, Enums) {
  const FileDescriptor* file = SchemaFile(kLinuxFile);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->enum_type_count(), 3);
  ExpectEnum(file->enum_type(0), "EventType", false,
             Runs({
                 {0, {"EVENT_TYPE_UNSPECIFIED"}},
                 {10000, {"EVENT_TYPE_LOG", "EVENT_TYPE_TEST", "EVENT_TYPE_DEBUG", "EVENT_TYPE_HEARTBEAT",
                          "EVENT_TYPE_POLICY_ACTION_DENIED", "EVENT_TYPE_EDR_ERROR"}},
                 {10100, {"EVENT_TYPE_FILE_OPEN", "EVENT_TYPE_FILE_CLOSE", "EVENT_TYPE_FILE_WRITE",
                          "EVENT_TYPE_FILE_READ", "EVENT_TYPE_FILE_CHOWN", "EVENT_TYPE_FILE_CHMOD",
                          "EVENT_TYPE_FILE_REMOVE", "EVENT_TYPE_FILE_CREATE", "EVENT_TYPE_FILE_RENAME",
                          "EVENT_TYPE_FILE_CREATE_LINK", "EVENT_TYPE_FS_MOUNT", "EVENT_TYPE_FS_UNMOUNT",
                          "EVENT_TYPE_IMAGE_LOAD"}},
                 {10200, {"EVENT_TYPE_PROCESS_CREATED", "EVENT_TYPE_PROCESS_EXITED",
                          "EVENT_TYPE_PROCESS_CREDS_CHANGED", "EVENT_TYPE_PROCESS_PTRACE",
                          "EVENT_TYPE_PROCESS_MMAP", "EVENT_TYPE_PROCESS_MPROTECT",
                          "EVENT_TYPE_PROCESS_ENV_SET", "EVENT_TYPE_PROCESS_ENV_UNSET",
                          "EVENT_TYPE_PROCESS_CH_DIR", "EVENT_TYPE_PROCESS_CH_ROOT",
                          "EVENT_TYPE_PROCESS_FORK"}},
                 {10300, {"EVENT_TYPE_NET_CONNECTION_ESTABLISHED", "EVENT_TYPE_NET_LISTEN",
                          "EVENT_TYPE_NET_DNS_QUERY"}},
                 {10400, {"EVENT_TYPE_USB_DEVICE_ADD", "EVENT_TYPE_USB_DEVICE_REMOVE"}},
                 {10500, {"EVENT_TYPE_AUDIT_USER_ACCT", "EVENT_TYPE_AUDIT_USER_AUTH",
                          "EVENT_TYPE_AUDIT_USER_CH_AUTH_TOK", "EVENT_TYPE_AUDIT_USER_SESSION_START",
                          "EVENT_TYPE_AUDIT_USER_SESSION_END", "EVENT_TYPE_AUDIT_USER_ADDED",
                          "EVENT_TYPE_AUDIT_USER_DELETED"}},
                 {10601, {"EVENT_TYPE_AUDIT_GROUP_CH_AUTH_TOK", "EVENT_TYPE_AUDIT_GROUP_ADDED",
                          "EVENT_TYPE_AUDIT_GROUP_DELETED"}},
                 {10700, {"EVENT_TYPE_AUDIT_SERVICE_START", "EVENT_TYPE_AUDIT_SERVICE_STOP"}},
                 {10800, {"EVENT_TYPE_AUDIT_CONFIGURATION_CHANGED"}},
                 {10900, {"EVENT_TYPE_NETFILTER_CONFIGURATION_CHANGED"}},
                 {11000, {"EVENT_TYPE_SYMBOL_OVERRIDEN"}},
                 {12000, {"EVENT_TYPE_BPF_PROGRAM_LOADED", "EVENT_TYPE_BPF_PROGRAM_UNLOADED"}},
             }));
  EXPECT_EQ(file->enum_type(0)->value_count(), 53);
  EXPECT_EQ(file->enum_type(0)->FindValueByNumber(10600), nullptr);
  EXPECT_EQ(file->enum_type(0)->FindValueByNumber(10203)->name(), "EVENT_TYPE_PROCESS_PTRACE");

  ExpectEnum(file->enum_type(1), "SessionType", true,
             Runs({{0, {"SESSION_TYPE_EMPTY", "SESSION_TYPE_BOOT_TIME", "SESSION_TYPE_NEW_TIME",
                        "SESSION_TYPE_OLD_TIME", "SESSION_TYPE_INIT_PROCESS", "SESSION_TYPE_LOGIN_PROCESS",
                        "SESSION_TYPE_USER_PROCESS", "SESSION_TYPE_DEAD_PROCESS", "SESSION_TYPE_ACCOUNTING"}}}));

  ExpectEnum(file->enum_type(2), "PtraceRequest", true,
             Runs({
                 {0, {"PTRACE_REQUEST_UNSPECIFIED", "PTRACE_REQUEST_TRACEME", "PTRACE_REQUEST_PEEKTEXT",
                      "PTRACE_REQUEST_PEEKDATA", "PTRACE_REQUEST_PEEKUSER", "PTRACE_REQUEST_POKETEXT",
                      "PTRACE_REQUEST_POKEDATA", "PTRACE_REQUEST_POKEUSER", "PTRACE_REQUEST_CONT",
                      "PTRACE_REQUEST_KILL", "PTRACE_REQUEST_SINGLESTEP", "PTRACE_REQUEST_GETREGS",
                      "PTRACE_REQUEST_SETREGS", "PTRACE_REQUEST_GETFPREGS", "PTRACE_REQUEST_SETFPREGS",
                      "PTRACE_REQUEST_ATTACH", "PTRACE_REQUEST_DETACH", "PTRACE_REQUEST_SYSCALL",
                      "PTRACE_REQUEST_GET_THREAD_AREA", "PTRACE_REQUEST_SET_THREAD_AREA",
                      "PTRACE_REQUEST_ARCH_PRCTL", "PTRACE_REQUEST_SYSEMU", "PTRACE_REQUEST_GETSIGINFO",
                      "PTRACE_REQUEST_SETSIGINFO", "PTRACE_REQUEST_GETREGSET", "PTRACE_REQUEST_SETREGSET",
                      "PTRACE_REQUEST_SEIZE", "PTRACE_REQUEST_INTERRUPT", "PTRACE_REQUEST_PEEKSIGINFO",
                      "PTRACE_REQUEST_GETSIGMASK", "PTRACE_REQUEST_SETSIGMASK",
                      "PTRACE_REQUEST_SECCOMP_GET_FILTER", "PTRACE_REQUEST_SECCOMP_GET_METADATA"}},
                 {9999, {"PTRACE_REQUEST_UNKNOWN"}},
             }));
}

TEST(LinuxSchema, FullNamesResolve) {
  for (const char* name : {"qor.xdr.endpoint.linux.Creds", "qor.xdr.endpoint.linux.Process",
                           "qor.xdr.endpoint.linux.OperationSystem", "qor.xdr.endpoint.yara.Match",
                           "qor.xdr.endpoint.yara.MatchString"}) {
    EXPECT_NE(DescriptorPool::generated_pool()->FindMessageTypeByName(name), nullptr) << name;
  }
  for (const char* name : {"qor.xdr.endpoint.linux.EventType", "qor.xdr.endpoint.linux.SessionType",
                           "qor.xdr.endpoint.linux.PtraceRequest", "qor.xdr.endpoint.common.ModuleStatus"}) {
    EXPECT_NE(DescriptorPool::generated_pool()->FindEnumTypeByName(name), nullptr) << name;
  }
}

TEST(ModuleSchema, ModuleStatusIsTheFilesOnlyEnum) {
  const FileDescriptor* file = SchemaFile(kModuleFile);
  ExpectFileShape(file, "qor.xdr.endpoint.common", 0, 1);
  ExpectEnum(file->enum_type(0), "ModuleStatus", true,
             Runs({{0, {"MODULE_STATUS_UNSPECIFIED", "MODULE_STATUS_FAILED", "MODULE_STATUS_DISABLED",
                        "MODULE_STATUS_ENABLED", "MODULE_STATUS_WAIT_FOR_REBOOT",
                        "MODULE_STATUS_WAIT_FOR_SYSTEM_REBOOT", "MODULE_STATUS_WAIT_FOR_USER_INTERACTION"}}}));
}

TEST(YaraSchema, MatchStringThenMatch) {
  const FileDescriptor* file = SchemaFile(kYaraFile);
  ExpectFileShape(file, "qor.xdr.endpoint.yara", 2, 0);
  ExpectMessages(file, YaraMessages());
  for (int i = 0; i < file->message_type_count(); ++i)
    EXPECT_EQ(file->message_type(i)->oneof_decl_count(), 0) << file->message_type(i)->name();
}

}  // namespace
