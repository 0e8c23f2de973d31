// Audits the platform and heartbeat schemas as the generated descriptor pool
// holds them: files, order of types, every field in declaration order with its
// presence, type and human-form options, enums, reserved numbers.
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/p2h/descriptor.pb.h"
#include "qor/xdr/endpoint/heartbeat.pb.h"
#include "qor/xdr/endpoint/linux/heartbeat.pb.h"
#include "qor/xdr/endpoint/macos/heartbeat.pb.h"
#include "qor/xdr/endpoint/macos/macos.pb.h"
#include "qor/xdr/endpoint/windows/heartbeat.pb.h"
#include "qor/xdr/endpoint/windows/windows.pb.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;

namespace ep = qor::xdr::endpoint;

// Taking a descriptor through a generated class keeps its file linked in.
const FileDescriptor* WindowsFile() { return ep::windows::Process::descriptor()->file(); }
const FileDescriptor* MacosFile() { return ep::macos::Process::descriptor()->file(); }
const FileDescriptor* HeartbeatFile() { return ep::heartbeat::Agent::descriptor()->file(); }
const FileDescriptor* LinuxHeartbeatFile() { return ep::linux::heartbeat::AgentModules::descriptor()->file(); }
const FileDescriptor* MacosHeartbeatFile() { return ep::macos::heartbeat::Application::descriptor()->file(); }
const FileDescriptor* WindowsHeartbeatFile() { return ep::windows::heartbeat::AgentFeatures::descriptor()->file(); }

std::vector<const FileDescriptor*> AllFiles() {
  return {WindowsFile(), MacosFile(), HeartbeatFile(), LinuxHeartbeatFile(), MacosHeartbeatFile(),
          WindowsHeartbeatFile()};
}

std::string ShortTypeName(const std::string& full) {
  if (full == "google.protobuf.Timestamp") return "Timestamp";
  if (full == "google.protobuf.Duration") return "Duration";
  static const std::string kRoot = "qor.xdr.endpoint.";
  return full.rfind(kRoot, 0) == 0 ? full.substr(kRoot.size()) : full;
}

// One token per field: [oneof.][?|*]name=number:type{options}.
std::string FieldToken(const FieldDescriptor* f) {
  std::string out;
  if (const auto* oneof = f->real_containing_oneof()) out += oneof->name() + ".";
  if (f->is_repeated()) out += "*";
  else if (f->has_optional_keyword()) out += "?";
  out += f->name() + "=" + std::to_string(f->number()) + ":";
  if (f->type() == FieldDescriptor::TYPE_MESSAGE) out += ShortTypeName(f->message_type()->full_name());
  else if (f->type() == FieldDescriptor::TYPE_ENUM) out += ShortTypeName(f->enum_type()->full_name());
  else out += FieldDescriptor::TypeName(f->type());

  const auto& o = f->options();
  std::vector<std::string> opts;
  if (o.HasExtension(p2h::key)) opts.push_back("key=" + o.GetExtension(p2h::key));
  if (o.HasExtension(p2h::embed)) opts.push_back(o.GetExtension(p2h::embed) ? "embed" : "embed=false");
  if (o.HasExtension(p2h::formatter)) opts.push_back("fmt=" + o.GetExtension(p2h::formatter));
  if (o.HasExtension(p2h::index)) opts.push_back(o.GetExtension(p2h::index) ? "index" : "index=false");
  if (o.has_deprecated()) opts.push_back(o.deprecated() ? "deprecated" : "deprecated=false");
  if (!opts.empty()) {
    out += "{";
    for (size_t i = 0; i < opts.size(); ++i) out += (i ? "," : "") + opts[i];
    out += "}";
  }
  return out;
}

std::string MessageTable(const Descriptor* d) {
  std::string out;
  for (int i = 0; i < d->field_count(); ++i) out += (i ? " " : "") + FieldToken(d->field(i));
  return out;
}

std::string EnumTable(const EnumDescriptor* e) {
  std::string out;
  for (int i = 0; i < e->value_count(); ++i)
    out += (i ? " " : "") + e->value(i)->name() + "=" + std::to_string(e->value(i)->number());
  return out;
}

std::vector<std::string> Names(const FileDescriptor* f) {
  std::vector<std::string> out;
  for (int i = 0; i < f->message_type_count(); ++i) out.push_back(f->message_type(i)->name());
  return out;
}

struct FileCase {
  const FileDescriptor* (*file)();
  std::string name;
  std::string package;
  std::vector<std::string> imports;
  std::vector<std::string> enums;
  std::vector<std::string> messages;
};

TEST(PlatformSchema, FilesPackagesImportsAndTypeOrder) {
  const std::vector<FileCase> cases = {
      {WindowsFile, "qor/xdr/endpoint/windows/windows.proto", "qor.xdr.endpoint.windows",
       {"plugins/p2h/descriptor.proto", "google/protobuf/timestamp.proto"},
       {"EventType"},
       {"EtwHeader", "EtwDns", "EtwCveAudit", "EtwPowershell", "EtwWmiActivity", "EtwDefenderAvDetection",
        "EtwAmsi", "EtwConsumerBinding", "RegistryCreateKey", "RegistryDeleteKey", "RegistryRenameKey",
        "RegistrySetValueKey", "RegistryDeleteValueKey", "DebugInfo", "User", "Group", "FileOpenOptions",
        "FilePermissions", "FileAttributes", "File", "Signature", "Image", "Process", "MmapFlags", "Service",
        "OperationSystem", "Session", "Accounting"}},
      {MacosFile, "qor/xdr/endpoint/macos/macos.proto", "qor.xdr.endpoint.macos",
       {"plugins/p2h/descriptor.proto"},
       {"EventType"},
       {"OperationSystem", "DebugInfo", "User", "Group", "FileOpenOptions", "FilePermissions", "FileAttributes",
        "File", "CodeSignFlags", "Signature", "Image", "Process", "MmapFlags", "Service", "Session", "Accounting",
        "MountFlags"}},
      {HeartbeatFile, "qor/xdr/endpoint/heartbeat.proto", "qor.xdr.endpoint.heartbeat",
       {"qor/xdr/endpoint/core.proto", "qor/xdr/endpoint/linux/linux.proto",
        "qor/xdr/endpoint/macos/heartbeat.proto", "qor/xdr/endpoint/macos/macos.proto",
        "qor/xdr/endpoint/windows/windows.proto", "qor/xdr/endpoint/windows/heartbeat.proto",
        "google/protobuf/duration.proto", "google/protobuf/timestamp.proto",
        "qor/xdr/endpoint/linux/heartbeat.proto", "plugins/p2h/descriptor.proto"},
       {},
       {"AgentVersion", "AgentFeatures", "AgentModules", "Agent", "OperationSystemVersion", "OperationSystem",
        "Application", "StorageVolume", "Processor", "Memory", "StorageDevice", "System", "Hardware"}},
      {LinuxHeartbeatFile, "qor/xdr/endpoint/linux/heartbeat.proto", "qor.xdr.endpoint.linux.heartbeat",
       {"plugins/p2h/descriptor.proto", "qor/xdr/endpoint/common/module.proto"},
       {"BpfProgramStatus"},
       {"AgentModules", "AgentFeatures"}},
      {MacosHeartbeatFile, "qor/xdr/endpoint/macos/heartbeat.proto", "qor.xdr.endpoint.macos.heartbeat",
       {"plugins/p2h/descriptor.proto"},
       {},
       {"Application", "AgentFeatures", "AgentModules"}},
      {WindowsHeartbeatFile, "qor/xdr/endpoint/windows/heartbeat.proto", "qor.xdr.endpoint.windows.heartbeat",
       {"plugins/p2h/descriptor.proto"},
       {},
       {"AgentFeatures"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FileDescriptor* f = c.file();
    EXPECT_EQ(f->name(), c.name);
    EXPECT_EQ(f->package(), c.package);
    EXPECT_EQ(f->syntax(), FileDescriptor::SYNTAX_PROTO3);
    std::vector<std::string> imports;
    for (int i = 0; i < f->dependency_count(); ++i) imports.push_back(f->dependency(i)->name());
    EXPECT_EQ(imports, c.imports);
    std::vector<std::string> enums;
    for (int i = 0; i < f->enum_type_count(); ++i) enums.push_back(f->enum_type(i)->name());
    EXPECT_EQ(enums, c.enums);
    EXPECT_EQ(Names(f), c.messages);
    EXPECT_EQ(f->extension_count(), 0);
    EXPECT_EQ(f->service_count(), 0);
    for (int i = 0; i < f->message_type_count(); ++i) {
      const Descriptor* d = f->message_type(i);
      EXPECT_EQ(d->index(), i);
      EXPECT_EQ(d->nested_type_count(), 0) << d->full_name();
      EXPECT_EQ(d->enum_type_count(), 0) << d->full_name();
      EXPECT_EQ(d->extension_count(), 0) << d->full_name();
    }
  }
}

TEST(PlatformSchema, IndexesQuotedForLookups) {
  EXPECT_EQ(ep::heartbeat::Hardware::descriptor()->index(), 12);
  EXPECT_EQ(ep::heartbeat::AgentVersion::descriptor()->index(), 0);
  EXPECT_EQ(ep::windows::Accounting::descriptor()->index(), 27);
  EXPECT_EQ(ep::windows::Process::descriptor()->index(), 22);
  EXPECT_EQ(ep::macos::MountFlags::descriptor()->index(), 16);
  EXPECT_EQ(ep::linux::heartbeat::BpfProgramStatus_descriptor()->index(), 0);
  EXPECT_EQ(ep::windows::EventType_descriptor()->index(), 0);
  EXPECT_EQ(ep::macos::EventType_descriptor()->index(), 0);
  // Full names, as the registry finds them.
  const auto* pool = google::protobuf::DescriptorPool::generated_pool();
  for (const char* name : {"qor.xdr.endpoint.heartbeat.Agent", "qor.xdr.endpoint.windows.heartbeat.AgentFeatures",
                           "qor.xdr.endpoint.macos.heartbeat.AgentModules", "qor.xdr.endpoint.windows.EtwAmsi",
                           "qor.xdr.endpoint.macos.CodeSignFlags", "qor.xdr.endpoint.linux.heartbeat.AgentFeatures"}) {
    EXPECT_NE(pool->FindMessageTypeByName(name), nullptr) << name;
  }
  EXPECT_NE(pool->FindEnumTypeByName("qor.xdr.endpoint.linux.heartbeat.BpfProgramStatus"), nullptr);
}

struct MessageCase {
  std::string name;
  std::string fields;
};

void ExpectTables(const FileDescriptor* f, const std::vector<MessageCase>& cases) {
  ASSERT_EQ(static_cast<int>(cases.size()), f->message_type_count()) << f->name();
  for (int i = 0; i < f->message_type_count(); ++i) {
    const Descriptor* d = f->message_type(i);
    EXPECT_EQ(d->name(), cases[i].name);
    EXPECT_EQ(MessageTable(d), cases[i].fields) << d->full_name();
  }
}

TEST(PlatformSchema, WindowsFields) {
  ExpectTables(WindowsFile(), {
    {"EtwHeader",
     "time=4:Timestamp{key=Time,fmt=formatters:TimeFormatter} "
     "process_id=1:int32{key=ProcessId} "
     "event_id=2:int32{key=EventId} "
     "event_guid=3:string{key=EventGuid}"},
    {"EtwDns",
     "etw_header=7:windows.EtwHeader{embed} "
     "thread_id=1:int32{key=ThreadId} "
     "query_type=2:int32{key=QueryType} "
     "query_status=3:int32{key=QueryStatus} "
     "query_name=4:string{key=QueryName} "
     "query_results=5:string{key=QueryResults} "
     "address_family=6:string{key=AddressFamily}"},
    {"EtwCveAudit",
     "etw_header=3:windows.EtwHeader{embed} "
     "cve_id=1:string{key=CveId} "
     "additional_info=2:string{key=AdditionalInfo}"},
    {"EtwPowershell",
     "etw_header=6:windows.EtwHeader{embed} "
     "message_number=1:int32{key=MessageNumber} "
     "message_total=2:int32{key=MessageTotal} "
     "script_block_text=3:string{key=ScriptBlockText} "
     "script_block_id=4:string{key=ScriptBlockId} "
     "path=5:string{key=Path}"},
    {"EtwWmiActivity",
     "etw_header=10:windows.EtwHeader{embed} "
     "?correlation_id=1:string{key=CorrelationId} "
     "group_operation_id=2:int32{key=GroupOperationId} "
     "operation_id=3:int32{key=OperationId} "
     "operation=4:string{key=Operation} "
     "client_machine=5:string{key=ClientMachine} "
     "user=6:string{key=User} "
     "client_process_id=7:int32{key=ClientProcessId} "
     "namespace_name=8:string{key=NamespaceName} "
     "process_name=9:string{key=ProcessName}"},
    {"EtwDefenderAvDetection",
     "etw_header=37:windows.EtwHeader{embed} "
     "product_name=1:string{key=ProductName} "
     "product_version=2:string{key=ProductVersion} "
     "detection_id=3:string{key=DetectionId} "
     "detection_time=4:string{key=DetectionTime} "
     "threat_id=5:string{key=ThreatId} "
     "threat_name=6:string{key=ThreatName} "
     "severity_id=7:string{key=SeverityId} "
     "severity_name=8:string{key=SeverityName} "
     "category_id=9:string{key=CategoryId} "
     "category_name=10:string{key=CategoryName} "
     "fw_link=11:string{key=FwLink} "
     "status_code=12:string{key=StatusCode} "
     "status_description=13:string{key=StatusDescription} "
     "state=14:string{key=State} "
     "sourcee_id=15:string{key=SourceId} "
     "source_name=16:string{key=SourceName} "
     "process_name=17:string{key=ProcessName} "
     "detection_user=18:string{key=DetectionUser} "
     "path=19:string{key=Path} "
     "origin_id=20:string{key=OriginId} "
     "origin_name=21:string{key=OriginName} "
     "execution_id=22:string{key=ExecutionId} "
     "execution_name=23:string{key=ExecutionName} "
     "type_id=24:string{key=TypeId} "
     "type_name=25:string{key=TypeName} "
     "pre_execution_status=26:string{key=PreExecutionStatus} "
     "action_id=27:string{key=ActionId} "
     "action_name=28:string{key=ActionName} "
     "error_code=29:string{key=ErrorCode} "
     "error_description=30:string{key=ErrorDescription} "
     "post_clean_status=31:string{key=PostCleanStatus} "
     "additional_actions_id=32:string{key=AdditionalActionsId} "
     "additional_actions_string=33:string{key=AdditionalActionsString} "
     "remediation_user=34:string{key=RemediationUser} "
     "signature_version=35:string{key=SignatureVersion} "
     "engine_version=36:string{key=EngineVersion}"},
    {"EtwAmsi",
     "etw_header=11:windows.EtwHeader{embed} "
     "session=1:int32{key=Session} "
     "scan_status=2:int32{key=ScanStatus} "
     "scan_result=3:int32{key=ScanResult} "
     "app_name=4:string{key=AppName} "
     "content_name=5:string{key=ContentName} "
     "content_size=6:int32{key=ContentSize} "
     "original_size=7:int32{key=OriginalSize} "
     "content=8:string{key=Content} "
     "hash=9:string{key=Hash} "
     "content_filtered=10:bool{key=ContentFiltered}"},
    {"EtwConsumerBinding",
     "etw_header=7:windows.EtwHeader{embed} "
     "name_space=1:string{key=NameSpace} "
     "ess=2:string{key=Ess} "
     "consumer=3:string{key=Consumer} "
     "possible_cause=4:string{key=PossibleCause} "
     "image_file_name=5:string{key=ImageFileName} "
     "command_line=6:string{key=CommandLine}"},
    {"RegistryCreateKey",
     "key_name=1:string{key=KeyName}"},
    {"RegistryDeleteKey",
     "key_name=1:string{key=KeyName}"},
    {"RegistryRenameKey",
     "key_name=1:string{key=KeyName} "
     "new_key_name=2:string{key=NewKeyName}"},
    {"RegistrySetValueKey",
     "key_name=1:string{key=KeyName} "
     "value_name=2:string{key=ValueName} "
     "value_type=3:int32{key=ValueType,fmt=formatters:WindowsRegistryDataTypeFormatter[int32]} "
     "data_size=4:int32{key=DataSize} "
     "data=5:string{key=Data}"},
    {"RegistryDeleteValueKey",
     "key_name=1:string{key=KeyName} "
     "value_name=2:string{key=ValueName}"},
    {"DebugInfo", ""},
    {"User", ""},
    {"Group", ""},
    {"FileOpenOptions",
     "raw_value=1:int32{key=Flags,fmt=formatters:HexFormatter[int32]}"},
    {"FilePermissions",
     "raw_value=1:int32{key=Flags,fmt=formatters:HexFormatter[int32]}"},
    {"FileAttributes", ""},
    {"File",
     "?uuid=1:string{key=Uuid}"},
    {"Signature", ""},
    {"Image",
     "?original_file_name=1:string{key=OriginalFileName} "
     "?file_description=2:string{key=Description}"},
    {"Process",
     "show_window_flag=1:int32{key=ShowWindowsFlag,fmt=formatters:HexFormatter[int32]} "
     "integrity_level=2:int32{key=IntegrityLevel} "
     "?amsi_result=3:int32{key=AsmiResult} "
     "logon_id=4:string{key=LogonId} "
     "?logon_type=5:int32{key=LogonType} "
     "session_id=6:int32"},
    {"MmapFlags",
     "raw_value=1:int64{key=Flags,fmt=linux_formatters:MapFlagsFormatter[int64]}"},
    {"Service", ""},
    {"OperationSystem", ""},
    {"Session", ""},
    {"Accounting", ""},
  });
}

TEST(PlatformSchema, MacosFields) {
  ExpectTables(MacosFile(), {
    {"OperationSystem", ""},
    {"DebugInfo", ""},
    {"User",
     "?uuid=1:string{key=Uuid}"},
    {"Group",
     "?uuid=3:string{key=Uuid}"},
    {"FileOpenOptions",
     "raw_value=1:int32{key=Flags,fmt=macos_formatters:OpenFlagsFormatter[int32]}"},
    {"FilePermissions",
     "raw_value=10:int32{key=Flags,fmt=macos_formatters:PermsFormatter[int32]} "
     "group_read=1:bool{key=GroupRead,deprecated} "
     "group_write=2:bool{key=GroupWrite,deprecated} "
     "group_execute=3:bool{key=GroupExecute,deprecated} "
     "other_read=4:bool{key=OtherRead,deprecated} "
     "other_write=5:bool{key=OtherWrite,deprecated} "
     "other_execute=6:bool{key=OtherExecute,deprecated}"},
    {"FileAttributes", ""},
    {"File",
     "inode=1:uint64{key=Inode} "
     "path_truncated=3:bool{key=PathTruncated}"},
    {"CodeSignFlags",
     "raw_value=1:int32{key=Flags,fmt=formatters:HexFormatter[int32]}"},
    {"Signature",
     "signing_id=1:string{key=SignId,index} "
     "team_id=2:string{key=TeamId,index} "
     "codesign_flags=3:macos.CodeSignFlags{embed}"},
    {"Image",
     "bundle_id=1:string{key=BundleId,index}"},
    {"Process",
     "?platform_binary=1:bool{key=PlatformBinary,index} "
     "?uuid=2:string{key=Uuid}"},
    {"MmapFlags",
     "raw_value=21:int64{key=Flags,fmt=macos_formatters:MapFlagsFormatter[int64]} "
     "anon=1:bool{key=Anon,deprecated} "
     "file=2:bool{key=File,deprecated} "
     "fixed=3:bool{key=Fixed,deprecated} "
     "hassemaphore=4:bool{key=HasSemaphore,deprecated} "
     "private=5:bool{key=Private,deprecated} "
     "nocache=6:bool{key=NoCache,deprecated}"},
    {"Service", ""},
    {"Session", ""},
    {"Accounting", ""},
    {"MountFlags", ""},
  });
}

TEST(PlatformSchema, HeartbeatFields) {
  ExpectTables(HeartbeatFile(), {
    {"AgentVersion",
     "major=1:int32{key=VersionMajor} "
     "minor=2:int32{key=VersionMinor} "
     "patch=3:int32{key=VersionPatch} "
     "build=4:int32{key=VersionBuild} "
     "?commit=5:string{key=VersionCommit} "
     "?branch=6:string{key=VersionBranch} "
     "?time=7:Timestamp{key=VersionBuildDate,fmt=formatters:TimeFormatter}"},
    {"AgentFeatures",
     "?detection=1:bool{key=Detection} "
     "?network_isolation=2:bool{key=NetworkIsolation} "
     "?remote_shell=6:bool{key=RemoteShell} "
     "?update=7:bool{key=Update} "
     "?triage_execute_commands=8:bool{key=TriageExecuteCommands} "
     "?collect_artifacts=9:bool{key=CollectArtifacts} "
     "platform.windows=3:windows.heartbeat.AgentFeatures{embed}"},
    {"AgentModules",
     "platform.linux=1:linux.heartbeat.AgentModules{embed} "
     "?zoral_version=4:string{deprecated}"},
    {"Agent",
     "version=1:heartbeat.AgentVersion{embed} "
     "version_string=2:string{key=Version} "
     "start_time=3:Timestamp{key=StartTime,fmt=formatters:TimeFormatter} "
     "network_isolation=4:bool{key=NetworkIsolated} "
     "?features=5:heartbeat.AgentFeatures{key=Features} "
     "?modules=6:heartbeat.AgentModules{key=Modules}"},
    {"OperationSystemVersion",
     "major=1:int32{key=VersionMajor} "
     "minor=2:int32{key=VersionMinor} "
     "patch=3:int32{key=VersionPatch} "
     "build.build_number=4:int32{key=BuildNumber} "
     "build.build_string=5:string{key=Build}"},
    {"OperationSystem",
     "version=1:heartbeat.OperationSystemVersion{embed} "
     "version_string=2:string{key=Version} "
     "architecture=3:string{key=Architecture} "
     "kernel_version=4:string{key=KernelVersion} "
     "system_name=8:string{key=SystemName} "
     "platform.windows=5:windows.OperationSystem{embed} "
     "platform.linux=6:linux.OperationSystem{embed} "
     "platform.macos=9:macos.OperationSystem{embed}"},
    {"Application",
     "name=1:string{key=Name} "
     "path=2:string{key=Path} "
     "version_string=3:string{key=Version} "
     "?signature=4:Signature{key=Signature} "
     "platform.macos=5:macos.heartbeat.Application{embed}"},
    {"StorageVolume",
     "?volume_name=1:string{key=Name} "
     "?volume_id=2:string{key=Id} "
     "*paths=3:string{key=Paths} "
     "?network=4:bool{key=Network} "
     "?device_id=5:string{key=DeviceId} "
     "filesystem=6:string{key=Filesystem} "
     "block_size=7:int64{key=BlockSize} "
     "number_of_blocks=8:int64{key=NumberOfBlocks} "
     "volume_size=9:int64{key=Size}"},
    {"Processor",
     "name=1:string{key=Name} "
     "architecture=2:string{key=Architecture} "
     "physical_cores=3:int32{key=Cores} "
     "logical_cores=4:int32{key=Threads} "
     "active_cores=5:int32{key=ActiveCores} "
     "?efficient_cores=6:int32{key=EfficientCores} "
     "?performance_cores=7:int32{key=PerformanceCores}"},
    {"Memory",
     "total_size=1:int64{key=Size} "
     "page_size=2:int64{key=PageSize} "
     "?total_pages=3:int64{key=TotalPages}"},
    {"StorageDevice",
     "?vendor=1:string{key=Vendor} "
     "total_size=2:int64{key=Size} "
     "interface=3:string{key=Interface} "
     "model=4:string{key=Model} "
     "device_id=5:string{key=DeviceId} "
     "block_size=6:int64{key=BlockSize}"},
    {"System",
     "operation_system=1:heartbeat.OperationSystem{key=Os} "
     "*installed_applications=2:heartbeat.Application{key=Applications} "
     "*networks=3:NetworkConnection{key=NetworkConnections} "
     "*volumes=4:heartbeat.StorageVolume{key=Volumes} "
     "*users=5:User{key=Users} "
     "*groups=6:Group{key=Groups} "
     "boot_time=7:Timestamp{key=BootTime,fmt=formatters:TimeFormatter} "
     "uptime=8:Duration{key=Uptime,fmt=formatters:DurationFormatter}"},
    {"Hardware",
     "?vendor=1:string{key=Vendor} "
     "?model=2:string{key=Model} "
     "?serial_number=3:string{key=SerialNumber} "
     "?hardware_uuid=4:string{key=HardwareUuid} "
     "*processors=5:heartbeat.Processor{key=Cpus} "
     "memory=6:heartbeat.Memory{key=Memory} "
     "*network_adapters=7:NetworkInterface{key=NetworkAdapters}"},
  });
}

TEST(PlatformSchema, PlatformHeartbeatFields) {
  ExpectTables(LinuxHeartbeatFile(), {
    {"AgentModules",
     "process_monitor=1:linux.heartbeat.BpfProgramStatus{key=BpfProcessMonitor,deprecated} "
     "filesystem_monitor=2:linux.heartbeat.BpfProgramStatus{key=BpfFilesystemMonitor,deprecated} "
     "network_filter=3:linux.heartbeat.BpfProgramStatus{key=BpfNetworkFilter,deprecated} "
     "uprobe=4:linux.heartbeat.BpfProgramStatus{key=BpfUprobe,deprecated} "
     "procmon=5:common.ModuleStatus{key=ProcessMonitor} "
     "fsmon=6:common.ModuleStatus{key=FilesystemMonitor} "
     "netmon=7:common.ModuleStatus{key=NetworkFilter} "
     "userhooks=8:common.ModuleStatus{key=Uprobe} "
     "audit=9:common.ModuleStatus{key=Audit} "
     "pam=10:common.ModuleStatus{key=Pam}"},
    {"AgentFeatures", ""},
  });
  ExpectTables(MacosHeartbeatFile(), {
    {"Application", "bundle_id=1:string{key=BundleId,index} category=2:string{key=Category}"},
    {"AgentFeatures", ""},
    {"AgentModules", ""},
  });
  ExpectTables(WindowsHeartbeatFile(), {
    {"AgentFeatures", "shell_pty=1:bool{key=ShellPty}"},
  });
}

TEST(PlatformSchema, EnumsAndTheirOptions) {
  const EnumDescriptor* win = ep::windows::EventType_descriptor();
  EXPECT_EQ(win->value_count(), 118);
  EXPECT_EQ(EnumTable(win),
    "WINDOWS_EVENT_TYPE_UNSPECIFIED=0 EVENT_TYPE_PROCESS_CREATED=1 EVENT_TYPE_PROCESS_EXITED=2 "
    "EVENT_TYPE_IMAGE_LOAD=3 EVENT_TYPE_HEARTBEAT=4 EVENT_TYPE_FLUSH=5 "
    "EVENT_TYPE_THREAD_CREATED=6 EVENT_TYPE_FILE_CREATE=9 EVENT_TYPE_FILE_WRITE=10 "
    "EVENT_TYPE_FILE_RENAME=11 EVENT_TYPE_FILE_DELETE=12 EVENT_TYPE_FILE_SET_EA=13 "
    "EVENT_TYPE_FILE_SET_BASIC_INFO=14 EVENT_TYPE_FILE_SET_LINK=17 "
    "EVENT_TYPE_PROCESS_HANDLE_CREATE=18 EVENT_TYPE_PROCESS_HANDLE_DUPLICATE=19 "
    "EVENT_TYPE_THREAD_HANDLE_CREATE=20 EVENT_TYPE_THREAD_HANDLE_DUPLICATE=21 "
    "EVENT_TYPE_DESKTOP_HANDLE_CREATE=22 EVENT_TYPE_DESKTOP_HANDLE_DUPLICATE=23 "
    "EVENT_TYPE_NET_CONNECTION=25 EVENT_TYPE_NET_DNS_QUERY=26 EVENT_TYPE_REG_CREATE_KEY=27 "
    "EVENT_TYPE_REG_DELETE_KEY=28 EVENT_TYPE_REG_RENAME_KEY=29 EVENT_TYPE_REG_SET_VALUE_KEY=30 "
    "EVENT_TYPE_REG_DELETE_VALUE_KEY=31 EVENT_TYPE_SHUTDOWN=32 EVENT_TYPE_AV_FILE_DELETE=33 "
    "EVENT_TYPE_SESSION_CHANGE=34 EVENT_TYPE_LOGON_SESSION_NEW=35 EVENT_TYPE_VOLUME_CHANGE=36 "
    "EVENT_TYPE_DEVICE_CHANGE=37 EVENT_TYPE_CRASH_DUMP=38 EVENT_TYPE_NAMED_OBJECT=39 "
    "EVENT_TYPE_PROCESS_EXIST=40 EVENT_TYPE_FILE_CLOSE=41 "
    "EVENT_TYPE_BLOCKED_FILE_OPEN_ATTEMPT=42 EVENT_TYPE_SPECIFIC_REGISTRY_KEY_READ=43 "
    "EVENT_TYPE_SPECIFIC_REGISTRY_KEY_OPEN=44 EVENT_TYPE_FILE_OPEN=45 "
    "EVENT_TYPE_SPECIFIC_FILE_INFORMATION=46 EVENT_TYPE_LOG=47 EVENT_TYPE_NET_PROCESS_PORT=48 "
    "EVENT_TYPE_INSTALLER_REBOOT_REQUIRED=49 EVENT_TYPE_ETW_DNS_QUERY=50 "
    "EVENT_TYPE_SERVICE_EXIT=51 EVENT_TYPE_VSS_SHADOWCOPY_MODIFICATION=52 "
    "EVENT_TYPE_EVT_LOG_SYSTEM_LOG_CLEAR=53 EVENT_TYPE_EVT_LOG_LOG_CLEAR=54 "
    "EVENT_TYPE_EVT_LOG_NTFS_CORRUPTED=55 EVENT_TYPE_EVT_LOG_WINDOWS_ERROR_REPORTING=56 "
    "EVENT_TYPE_EVT_LOG_USER_INIT_LOGOFF=57 EVENT_TYPE_EVT_LOG_FIREWALL_RULE_ACTION=58 "
    "EVENT_TYPE_EVT_LOG_FIREWALL_SETTINGS_RESTORED=59 "
    "EVENT_TYPE_EVT_LOG_FIREWALL_SETTINGS_CHANGED=60 EVENT_TYPE_EVT_LOG_SUCCESS_LOGON=61 "
    "EVENT_TYPE_EVT_LOG_FAILED_LOGON=62 EVENT_TYPE_EVT_LOG_LOGGED_OFF=63 "
    "EVENT_TYPE_EVT_LOG_SERVICE_INSTALLED=64 EVENT_TYPE_EVT_LOG_POLICY_CHANGED=65 "
    "EVENT_TYPE_EVT_LOG_ADDED_TO_LOCAL_GROUP=66 EVENT_TYPE_EVT_LOG_SHARE_ADDED=67 "
    "EVENT_TYPE_ETW_CVE_AUDIT=68 EVENT_TYPE_DEV_CONTROL_USB_DEVICE=69 "
    "EVENT_TYPE_EVT_LOG_SCHEDULE_TASK_CREATED=70 EVENT_TYPE_UMH_SET_CONTEXT_THREAD=71 "
    "EVENT_TYPE_UMH_QUEUE_APC_THREAD=72 EVENT_TYPE_UMH_ALLOCATE_VIRTUAL_MEMORY=73 "
    "EVENT_TYPE_UMH_WRITE_VIRTUAL_MEMORY=74 EVENT_TYPE_UMH_PROTECT_VIRTUAL_MEMORY=75 "
    "EVENT_TYPE_UMH_MAP_VIEW_OF_SECTION=76 EVENT_TYPE_UMH_CREATE_OBJECT=77 "
    "EVENT_TYPE_UMH_SHOW_WINDOW=78 EVENT_TYPE_EVT_LOG_NEW_ACCOUNT_CREATED=79 "
    "EVENT_TYPE_EVT_LOG_NEW_GROUP_CREATED=80 EVENT_TYPE_APP_CONTROL_BLOCKED_INFO=81 "
    "EVENT_TYPE_UM_CRASH_DUMP=82 EVENT_TYPE_ETW_POWERSHELL=83 "
    "EVENT_TYPE_ETW_EVT_FLT_CONSUMER_BINDING=84 EVENT_TYPE_AGENT_INSTALLATION=85 "
    "EVENT_TYPE_EVT_SESSION_SETUP_FAILED=86 EVENT_TYPE_EVT_SYSTEM_CHANGED_PASSWORD=87 "
    "EVENT_TYPE_EVT_SESSION_SETUP_FAILED_TO_AUTH=88 "
    "EVENT_TYPE_EVT_COMPUTER_ACCOUNT_WAS_CHANGED=89 "
    "EVENT_TYPE_EVT_LOG_MEMBER_ADDED_TO_SEG_GROUP=90 "
    "EVENT_TYPE_EVT_LOG_MEMBER_ADDED_TO_SEU_GROUP=91 "
    "EVENT_TYPE_EVT_LOG_SEG_GROUP_WAS_CREATED=92 EVENT_TYPE_EVT_LOG_SEU_GROUP_WAS_CREATED=93 "
    "EVENT_TYPE_EVT_LOG_MEMBER_REMOVED_FROM_SEG_GROUP=94 "
    "EVENT_TYPE_EVT_LOG_MEMBER_REMOVED_FROM_SEL_GROUP=95 "
    "EVENT_TYPE_EVT_LOG_MEMBER_REMOVED_FROM_SEU_GROUP=96 "
    "EVENT_TYPE_EVT_LOG_SEL_GROUP_WAS_CHANGED=97 EVENT_TYPE_EVT_LOG_SEG_GROUP_WAS_CHANGED=98 "
    "EVENT_TYPE_EVT_LOG_SEU_GROUP_WAS_CHANGED=99 "
    "EVENT_TYPE_EVT_DIR_SERVICE_OBJECT_WAS_CREATED=100 "
    "EVENT_TYPE_EVT_DIR_SERVICE_OBJECT_WAS_MODIFIED=101 "
    "EVENT_TYPE_EVT_DIR_SERVICE_OBJECT_WAS_DELETED=102 "
    "EVENT_TYPE_EVT_ATTEMPT_TO_CHANGE_ACCOUNT_PSW=103 "
    "EVENT_TYPE_EVT_ATTEMPT_TO_RESET_ACCOUNT_PSW=104 "
    "EVENT_TYPE_EVT_USER_ACCOUNT_WAS_DELETED=105 EVENT_TYPE_EVT_SCHEDULED_TASK_WAS_UPDATED=106 "
    "EVENT_TYPE_EVT_SCHEDULED_TASK_WAS_DELETED=107 "
    "EVENT_TYPE_EVT_SCHEDULED_TASK_WAS_DISABLED=108 "
    "EVENT_TYPE_EVT_KERBEROS_SERV_TICKET_REQUESTED=109 "
    "EVENT_TYPE_EVT_KERBEROS_AUTH_TICKET_REQUESTED=110 "
    "EVENT_TYPE_EVT_KERBEROS_SERV_TICKET_RENEWED=111 "
    "EVENT_TYPE_EVT_OPERATION_PERFORMED_ON_OBJECT=112 EVENT_TYPE_FILE_UPLOADED=113 "
    "EVENT_TYPE_FILE_CHECKED=114 EVENT_TYPE_ETW_WMI_ACTIVITY=115 "
    "EVENT_TYPE_ETW_DEFENDER_AV_DETECTION=116 EVENT_TYPE_EVT_KASPERSKY_AV_DETECTION=117 "
    "EVENT_DIAGNOSTIC=118 EVENT_TYPE_SPECIAL_PRIVILEGES_ASSIGNED_TO_NEW_LOGON=119 "
    "EVENT_TYPE_ETW_AMSI=120 EVENT_TYPE_YARA_SCAN_FILE=2000 EVENT_TYPE_YARA_SCAN_PROCESS=2001");
  const EnumDescriptor* mac = ep::macos::EventType_descriptor();
  EXPECT_EQ(mac->value_count(), 23);
  EXPECT_EQ(EnumTable(mac),
    "MACOS_EVENT_TYPE_UNSPECIFIED=0 EVENT_TYPE_PROCESS_CH_DIR=20000 "
    "EVENT_TYPE_PROCESS_CH_ROOT=20001 EVENT_TYPE_PROCESS_EXEC=20002 "
    "EVENT_TYPE_PROCESS_FORK=20003 EVENT_TYPE_PROCESS_SIGNAL=20004 "
    "EVENT_TYPE_PROCESS_EXIT=20005 EVENT_TYPE_NET_CONNECTION_ESTABLISHED=20500 "
    "EVENT_TYPE_NET_DNS_QUERY=20501 EVENT_TYPE_FILE_CREATE=21000 EVENT_TYPE_FILE_OPEN=21001 "
    "EVENT_TYPE_FILE_CLOSE=21002 EVENT_TYPE_FILE_WRITE=21003 EVENT_TYPE_FILE_DELETE=21004 "
    "EVENT_TYPE_FILE_LINK=21005 EVENT_TYPE_FILE_TRUNCATE=21006 EVENT_TYPE_FILE_RENAME=21007 "
    "EVENT_TYPE_FS_MOUNT=21008 EVENT_TYPE_FS_UNMOUNT=21009 EVENT_TYPE_FILE_CHOWN=21010 "
    "EVENT_TYPE_FILE_CHMOD=21011 EVENT_TYPE_FILE_SET_EXT_ATTR=21012 EVENT_TYPE_HEARTBEAT=22000");
  const EnumDescriptor* bpf = ep::linux::heartbeat::BpfProgramStatus_descriptor();
  EXPECT_EQ(EnumTable(bpf),
            "BPF_PROGRAM_STATUS_UNSPECIFIED=0 BPF_PROGRAM_STATUS_LOADED=1 BPF_PROGRAM_STATUS_ATTACHED=2 "
            "BPF_PROGRAM_STATUS_FAILED=3");

  // Only the module-status enum of the heartbeat derives readable names, and it is kept for compatibility.
  EXPECT_TRUE(bpf->options().GetExtension(p2h::autonaming));
  EXPECT_TRUE(bpf->options().deprecated());
  EXPECT_FALSE(bpf->options().HasExtension(p2h::keep_enum));
  for (const EnumDescriptor* e : {win, mac}) {
    SCOPED_TRACE(e->full_name());
    EXPECT_EQ(e->options().ByteSizeLong(), 0u);
    EXPECT_EQ(e->reserved_range_count(), 0);
  }
  for (const EnumDescriptor* e : {win, mac, bpf}) {
    for (int i = 0; i < e->value_count(); ++i) {
      EXPECT_EQ(e->value(i)->options().ByteSizeLong(), 0u) << e->value(i)->full_name();
    }
  }
}

TEST(PlatformSchema, MessageOptionsReservedNumbersAndJsonNames) {
  int indexed = 0;
  for (const FileDescriptor* f : AllFiles()) {
    for (int i = 0; i < f->message_type_count(); ++i) {
      const Descriptor* d = f->message_type(i);
      SCOPED_TRACE(d->full_name());
      EXPECT_EQ(d->options().ByteSizeLong(), 0u);
      EXPECT_EQ(d->reserved_name_count(), 0);
      std::string reserved;
      for (int r = 0; r < d->reserved_range_count(); ++r) {
        for (int n = d->reserved_range(r)->start; n < d->reserved_range(r)->end; ++n)
          reserved += (reserved.empty() ? "" : ",") + std::to_string(n);
      }
      if (d == ep::heartbeat::AgentModules::descriptor()) EXPECT_EQ(reserved, "2,3");
      else if (d == ep::heartbeat::OperationSystem::descriptor()) EXPECT_EQ(reserved, "7");
      else EXPECT_EQ(reserved, "");
      for (int k = 0; k < d->field_count(); ++k) {
        const FieldDescriptor* fd = d->field(k);
        if (fd->options().GetExtension(p2h::index)) {
          ++indexed;
          EXPECT_TRUE(f == MacosFile() || f == MacosHeartbeatFile()) << fd->full_name();
        }
        // No field names its own JSON name: every one is the lowerCamelCase field name.
        EXPECT_FALSE(fd->has_json_name()) << fd->full_name();
        std::string camel;
        bool up = false;
        for (char ch : fd->name()) {
          if (ch == '_') { up = true; continue; }
          camel += up ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch))) : ch;
          up = false;
        }
        EXPECT_EQ(fd->json_name(), camel);
      }
    }
  }
  EXPECT_EQ(indexed, 5);
  EXPECT_EQ(ep::windows::EtwDefenderAvDetection::descriptor()->FindFieldByName("sourcee_id")->json_name(),
            "sourceeId");
  EXPECT_EQ(ep::macos::MmapFlags::descriptor()->FindFieldByName("hassemaphore")->json_name(), "hassemaphore");
}

TEST(PlatformSchema, OptionalFieldsFormTheirOwnHiddenChoices) {
  const Descriptor* d = ep::heartbeat::Agent::descriptor();
  ASSERT_EQ(d->oneof_decl_count(), 2);
  EXPECT_EQ(d->oneof_decl(0)->name(), "_features");
  EXPECT_TRUE(d->oneof_decl(0)->is_synthetic());
  EXPECT_EQ(d->oneof_decl(1)->name(), "_modules");
  const Descriptor* os = ep::heartbeat::OperationSystem::descriptor();
  ASSERT_EQ(os->real_oneof_decl_count(), 1);
  EXPECT_EQ(os->oneof_decl(0)->name(), "platform");
  EXPECT_EQ(os->oneof_decl(0)->field_count(), 3);
  const Descriptor* wmi = ep::windows::EtwWmiActivity::descriptor();
  ASSERT_EQ(wmi->oneof_decl_count(), 1);
  EXPECT_EQ(wmi->oneof_decl(0)->name(), "_correlation_id");
  EXPECT_EQ(ep::heartbeat::System::descriptor()->oneof_decl_count(), 0);
}

// The engine reads the Windows session id as field 6 of the Windows process part.
TEST(PlatformSchema, WindowsProcessCarriesSessionId) {
  const FieldDescriptor* f = ep::windows::Process::descriptor()->FindFieldByNumber(6);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->name(), "session_id");
  EXPECT_EQ(f->type(), FieldDescriptor::TYPE_INT32);
  EXPECT_FALSE(f->has_presence());
  EXPECT_FALSE(f->is_repeated());
  EXPECT_EQ(f->index(), 5);
  EXPECT_EQ(f->json_name(), "sessionId");
  EXPECT_EQ(f->options().ByteSizeLong(), 0u);
  EXPECT_EQ(ep::windows::Process::descriptor()->field_count(), 6);
}

}  // namespace
