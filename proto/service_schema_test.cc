// Audit of the service schemas as the generated descriptor pool sees them:
// files, packages, imports, the order of messages, enums and services, every
// field's number, type and presence, and every method's shape. Peers address
// messages and methods by these names and numbers, so any drift breaks them.

#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ipc.pb.h"
#include "qor/xdr/api/agent.pb.h"
#include "qor/xdr/api/commands/execute_file.pb.h"
#include "qor/xdr/api/commands/set_network_isolation.pb.h"
#include "qor/xdr/api/commands/yara_scan_dir.pb.h"
#include "qor/xdr/api/commands/yara_scan_file.pb.h"
#include "qor/xdr/api/commands/yara_scan_process.pb.h"
#include "qor/xdr/api/commands_service.pb.h"
#include "qor/xdr/api/configs_service.pb.h"
#include "qor/xdr/api/core.pb.h"
#include "qor/xdr/api/duplicate_service.pb.h"
#include "qor/xdr/api/filetransfer_service.pb.h"
#include "qor/xdr/api/linux/linux.pb.h"
#include "qor/xdr/api/macos/macos.pb.h"
#include "qor/xdr/api/shell_service.pb.h"
#include "qor/xdr/api/solvane_service.pb.h"
#include "qor/xdr/api/triage_service.pb.h"
#include "qor/xdr/api/update_service.pb.h"
#include "qor/xdr/api/windows/windows.pb.h"
#include "qor/xdr/zoral/commands.pb.h"
#include "qor/xdr/zoral/requests.pb.h"
#include "qor/xdr/zoral/responses.pb.h"
#include "qor/xdr/zoral/zoral_service.pb.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::MethodDescriptor;
using google::protobuf::ServiceDescriptor;

// Naming each file's descriptor table links its generated object, and with it
// the file's registration, into this program.
const void* const kLinkedFiles[] = {
    &descriptor_table_ipc_2eproto,
    &descriptor_table_qor_2fxdr_2fapi_2fagent_2eproto,
    &descriptor_table_qor_2fxdr_2fapi_2fcommands_2fexecute_5ffile_2eproto,
    &descriptor_table_qor_2fxdr_2fapi_2fcommands_2fset_5fnetwork_5fisolation_2eproto,
    &descriptor_table_qor_2fxdr_2fapi_2fcommands_2fyara_5fscan_5fdir_2eproto,
    &descriptor_table_qor_2fxdr_2fapi_2fcommands_2fyara_5fscan_5ffile_2eproto,
    &descriptor_table_qor_2fxdr_2fapi_2fcommands_2fyara_5fscan_5fprocess_2eproto,
    &descriptor_table_qor_2fxdr_2fapi_2fcommands_5fservice_2eproto,
    &descriptor_table_qor_2fxdr_2fapi_2fconfigs_5fservice_2eproto,
    &descriptor_table_qor_2fxdr_2fapi_2fcore_2eproto,
    &descriptor_table_qor_2fxdr_2fapi_2fduplicate_5fservice_2eproto,
    &descriptor_table_qor_2fxdr_2fapi_2ffiletransfer_5fservice_2eproto,
    &descriptor_table_qor_2fxdr_2fapi_2flinux_2flinux_2eproto,
    &descriptor_table_qor_2fxdr_2fapi_2fmacos_2fmacos_2eproto,
    &descriptor_table_qor_2fxdr_2fapi_2fshell_5fservice_2eproto,
    &descriptor_table_qor_2fxdr_2fapi_2fsolvane_5fservice_2eproto,
    &descriptor_table_qor_2fxdr_2fapi_2ftriage_5fservice_2eproto,
    &descriptor_table_qor_2fxdr_2fapi_2fupdate_5fservice_2eproto,
    &descriptor_table_qor_2fxdr_2fapi_2fwindows_2fwindows_2eproto,
    &descriptor_table_qor_2fxdr_2fzoral_2fcommands_2eproto,
    &descriptor_table_qor_2fxdr_2fzoral_2frequests_2eproto,
    &descriptor_table_qor_2fxdr_2fzoral_2fresponses_2eproto,
    &descriptor_table_qor_2fxdr_2fzoral_2fzoral_5fservice_2eproto,
};

std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

// A type's name as seen from `package`: types of the same package go by their
// short name, all others by their full name.
template <typename T>
std::string Relative(const T* type, const std::string& package) {
  if (type->file()->package() == package) return type->full_name().substr(package.size() + 1);
  return type->full_name();
}

std::string TypeName(const FieldDescriptor* f, const std::string& package) {
  if (f->message_type() != nullptr) return Relative(f->message_type(), package);
  if (f->enum_type() != nullptr) return Relative(f->enum_type(), package);
  return f->type_name();
}

// One field as "name=number:type" with marks: `*` repeated, `?` proto3
// optional, `|oneof` member of a real oneof, `!` deprecated.
std::string RenderField(const FieldDescriptor* f, const std::string& package) {
  std::string s = f->name() + "=" + std::to_string(f->number()) + ":";
  if (f->is_map()) {
    const Descriptor* entry = f->message_type();
    return s + "map<" + TypeName(entry->field(0), package) + "," +
           TypeName(entry->field(1), package) + ">";
  }
  if (f->is_repeated()) s += "*";
  if (f->has_optional_keyword()) s += "?";
  s += TypeName(f, package);
  if (f->real_containing_oneof() != nullptr) s += "|" + f->real_containing_oneof()->name();
  if (f->options().deprecated()) s += "!";
  return s;
}

std::string RenderMessage(const Descriptor* d) {
  std::vector<std::string> fields;
  for (int i = 0; i < d->field_count(); ++i) fields.push_back(RenderField(d->field(i), d->file()->package()));
  for (int i = 0; i < d->reserved_range_count(); ++i) {
    const auto* r = d->reserved_range(i);
    fields.push_back("reserved=" + std::to_string(r->start) + "-" + std::to_string(r->end - 1));
  }
  return Join(fields);
}

std::string RenderEnum(const EnumDescriptor* e) {
  std::vector<std::string> values;
  for (int i = 0; i < e->value_count(); ++i)
    values.push_back(e->value(i)->name() + "=" + std::to_string(e->value(i)->number()));
  return Join(values);
}

// "Name(stream Req)->stream Reply" with types relative to the service's package.
std::string RenderMethod(const MethodDescriptor* m) {
  const std::string& package = m->service()->file()->package();
  return m->name() + "(" + (m->client_streaming() ? "stream " : "") +
         Relative(m->input_type(), package) + ")->" + (m->server_streaming() ? "stream " : "") +
         Relative(m->output_type(), package);
}

struct FileCase {
  std::string path, package;
  std::vector<std::string> imports, messages, enums, services;
};

const void* volatile linked_file_sink;

const FileDescriptor* Find(const std::string& path) {
  for (const void* table : kLinkedFiles) linked_file_sink = table;
  return DescriptorPool::generated_pool()->FindFileByName(path);
}

TEST(ServiceSchema, FilesHoldTheirDeclarationsInOrder) {
  const std::vector<FileCase> cases = {
      {"qor/xdr/zoral/zoral_service.proto", "qor.xdr.zoral",
       {"google/protobuf/empty.proto", "google/protobuf/wrappers.proto", "qor/xdr/zoral/requests.proto",
        "qor/xdr/zoral/responses.proto"},
       {"ZoralResponse", "ZoralBytesResponse"}, {}, {"ZoralService"}},
      {"qor/xdr/zoral/commands.proto", "qor.xdr.zoral", {},
       {"GetFileInfoCmdRequest", "GetFileContentCmdRequest", "GetProcessInfoByUidCmdRequest",
        "GetProcessInfoByPidCmdRequest", "GetRegValueCmdRequest", "GetDrovelVerdictCmdRequest",
        "TerminateProcessByUniqueIdCmdRequest", "TerminateProcessByImageFileHashCmdRequest",
        "TerminateProcessTreeByUniqueIdCmdRequest"},
       {}, {}},
      {"qor/xdr/zoral/requests.proto", "qor.xdr.zoral", {"qor/xdr/endpoint/endpoint.proto"},
       {"ProcessEventRequest", "ProcessJsonEventRequest", "GetReportsRequest", "StartReportStreamingRequest",
        "SigmaRuleInput", "LoadSigmaRulesRequest", "UnloadSigmaRulesRequest", "ListSigmaRulesRequest",
        "ExportSigmaRulesRequest", "CheckSigmaRulesRequest", "LoadMarkFiltersRequest", "UnloadMarkFiltersRequest",
        "CheckMarkFiltersRequest", "StartReportIdStreamingRequest", "StartReportChunkStreamingByIdRequest",
        "RemoveReportByIdRequest"},
       {}, {}},
      {"qor/xdr/zoral/responses.proto", "qor.xdr.zoral", {"qor/xdr/zoral/commands.proto"},
       {"InfoResponse", "SolvaneVerdict", "SolvaneFileVerdict", "SolvaneResponse", "CmdRequest", "RequestsResponse",
        "ReportsResponse", "ReportResponse", "StartEventProcessingResponse", "LoadSigmaRulesResponse",
        "UnloadSigmaRulesResponse", "ListSigmaRulesResponse", "SigmaRuleOutput", "ExportSigmaRulesResponse",
        "SigmaRuleError", "CheckSigmaRulesResponse", "LoadMarkFiltersResponse", "UnloadMarkFiltersResponse",
        "MarkFiltersError", "CheckMarkFiltersResponse", "ReportIdResponse", "ReportChunkResponse",
        "RemoveReportByIdResponse"},
       {}, {}},
      {"qor/xdr/api/core.proto", "qor.xdr.api", {}, {"Status", "AgentInfo", "RequestMetadata"}, {"Platform"}, {}},
      {"qor/xdr/api/agent.proto", "qor.xdr.endpoint.linux",
       {"google/protobuf/empty.proto", "qor/xdr/api/commands_service.proto"}, {}, {}, {"EndpointAgentService"}},
      {"qor/xdr/api/commands_service.proto", "qor.xdr.api",
       {"google/protobuf/empty.proto", "google/protobuf/timestamp.proto", "qor/xdr/api/core.proto",
        "qor/xdr/api/commands/execute_file.proto", "qor/xdr/api/commands/set_network_isolation.proto",
        "qor/xdr/api/commands/yara_scan_dir.proto", "qor/xdr/api/commands/yara_scan_file.proto",
        "qor/xdr/api/commands/yara_scan_process.proto", "qor/xdr/api/linux/linux.proto",
        "qor/xdr/api/macos/macos.proto", "qor/xdr/api/windows/windows.proto"},
       {"Command", "AcceptCommandResultRequest", "FetchLastCommandRequest", "FetchLastCommandResponse",
        "PingCommand", "PingCommandResult", "SetNetworkIsolationStateCommand",
        "SetNetworkIsolationStateCommandResult", "CollectTriageCommand", "CollectTriageCommandResult",
        "CreateShellCommand", "CreateShellCommandResult", "UpdateCommand", "UpdateCommandResult", "StatusCommand",
        "StatusCommandResult", "PluginStatus"},
       {"CommandType", "UpdateType", "PluginState"}, {"CommandsService"}},
      {"qor/xdr/api/commands/execute_file.proto", "qor.xdr.api.commands", {},
       {"ExecuteFilePayload", "ExecuteFileResult"}, {}, {}},
      {"qor/xdr/api/commands/set_network_isolation.proto", "qor.xdr.api.commands", {}, {},
       {"SetNetworkIsolationStatus"}, {}},
      {"qor/xdr/api/commands/yara_scan_dir.proto", "qor.xdr.api.commands", {},
       {"YaraScanDirPayload", "YaraScanDirResult"}, {}, {}},
      {"qor/xdr/api/commands/yara_scan_file.proto", "qor.xdr.api.commands", {},
       {"YaraScanFilePayload", "YaraScanFileResult"}, {}, {}},
      {"qor/xdr/api/commands/yara_scan_process.proto", "qor.xdr.api.commands", {},
       {"YaraScanProcessPayload", "YaraScanProcessResult"}, {}, {}},
      {"qor/xdr/api/linux/linux.proto", "qor.xdr.api.linux", {}, {"CollectTriageCommand"}, {}, {}},
      {"qor/xdr/api/macos/macos.proto", "qor.xdr.api.macos", {}, {"CollectTriageCommand"}, {}, {}},
      {"qor/xdr/api/windows/windows.proto", "qor.xdr.api.windows", {}, {"CollectTriageCommand"}, {}, {}},
      {"qor/xdr/api/configs_service.proto", "qor.xdr.api",
       {"google/protobuf/empty.proto", "qor/xdr/api/core.proto"},
       {"FetchCurrentEdrConfigIdRequest", "FetchCurrentEdrConfigIdResponse", "DownloadEdrConfigRequest",
        "DownloadEdrConfigResponse", "FetchCurrentAppControlConfigIdRequest",
        "FetchCurrentAppControlConfigIdResponse", "DownloadAppControlConfigRequest",
        "DownloadAppControlConfigResponse"},
       {}, {"EdrConfigsService"}},
      {"qor/xdr/api/solvane_service.proto", "qor.xdr.api",
       {"google/protobuf/empty.proto", "qor/xdr/api/core.proto", "qor/xdr/endpoint/endpoint.proto"},
       {"UploadEventsRequest", "UploadZoralReportRequest", "DownloadLatestEventFilterRequest",
        "DownloadLatestEventFilterResponse", "GetLatestEventFilterHashRequest", "GetLatestEventFilterHashResponse",
        "GetAgentInfoRequest", "GetAgentInfoResponse"},
       {}, {"SolvaneService"}},
      {"qor/xdr/api/update_service.proto", "qor.xdr.api",
       {"google/protobuf/empty.proto", "qor/xdr/api/core.proto"},
       {"EdrVersion", "GetExpectedVersionRequest", "GetExpectedVersionResponse", "GetUpdateRequest",
        "GetUpdateResponse", "GetLatestVersionRequest", "GetLatestVersionResponse", "GetLatestModuleVersionRequest",
        "GetLatestModuleVersionResponse", "GetModuleUpdateRequest"},
       {"EdrPackageType", "EdrModuleType"}, {"EdrUpdateService"}},
      {"qor/xdr/api/shell_service.proto", "qor.xdr.api", {"qor/xdr/api/core.proto"},
       {"ShellRequest", "ShellResponse"}, {}, {"ShellService"}},
      {"qor/xdr/api/triage_service.proto", "qor.xdr.api", {"qor/xdr/api/core.proto"},
       {"CreateUploadRequest", "CreateUploadResponse", "FileChunkV2", "UploadFileRequest", "UploadFileResponse"},
       {}, {"TriageArtifactsService"}},
      {"qor/xdr/api/filetransfer_service.proto", "qor.xdr.api",
       {"qor/xdr/api/core.proto", "google/protobuf/empty.proto"},
       {"FileChunk", "ChunkedFileTransferHandler", "CreateChunkedTransferRequest", "UploadChunkRequest"},
       {"TransferUploadType"}, {"FileTransferService"}},
      {"qor/xdr/api/duplicate_service.proto", "qor.xdr.api", {"qor/xdr/api/core.proto"},
       {"IsDuplicatedRequest", "IsDuplicatedResponse"}, {}, {"DupHostService"}},
      {"ipc.proto", "proto", {"google/protobuf/timestamp.proto"},
       {"UpdateConfig", "UpdateAgent", "UpdateCommand", "UpdateCommandResult", "StatusCommand", "BPFProbeStatus",
        "BPFEventStatus", "BPFStatus", "ProcmonPluginStatus", "FileIoStats", "FswatchProcessFile",
        "FswatchPluginStatus", "ZoralInfoResponse", "ZoralPluginStatus", "PluginStatus", "OsVersion",
        "EventControllerStatus", "AgentStatus", "AgentConfig", "StatusCommandResult", "SetNetworkIsolationCommand",
        "SetNetworkIsolationResult", "EnableEventsCommand", "EnableEventsCommandResult", "DisableEventsCommand",
        "DisableEventsCommandResult", "EnableModulesCommand", "EnableModulesCommandResult",
        "DisableModulesCommand", "DisableModulesCommandResult"},
       {"PluginState", "ConnectionState"}, {"CtlService"}},
  };
  for (const FileCase& c : cases) {
    const FileDescriptor* file = Find(c.path);
    ASSERT_NE(file, nullptr) << c.path;
    EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO3) << c.path;
    EXPECT_EQ(file->package(), c.package) << c.path;
    std::vector<std::string> imports, messages, enums, services;
    for (int i = 0; i < file->dependency_count(); ++i) imports.push_back(file->dependency(i)->name());
    for (int i = 0; i < file->message_type_count(); ++i) messages.push_back(file->message_type(i)->name());
    for (int i = 0; i < file->enum_type_count(); ++i) enums.push_back(file->enum_type(i)->name());
    for (int i = 0; i < file->service_count(); ++i) services.push_back(file->service(i)->name());
    EXPECT_EQ(imports, c.imports) << c.path;
    EXPECT_EQ(messages, c.messages) << c.path;
    EXPECT_EQ(enums, c.enums) << c.path;
    EXPECT_EQ(services, c.services) << c.path;
  }
}

struct MessageCase {
  std::string name, fields;
};

void ExpectMessages(const std::vector<MessageCase>& cases) {
  for (const MessageCase& c : cases) {
    const Descriptor* d = DescriptorPool::generated_pool()->FindMessageTypeByName(c.name);
    ASSERT_NE(d, nullptr) << c.name;
    EXPECT_EQ(RenderMessage(d), c.fields) << c.name;
  }
}

TEST(ServiceSchema, EngineMessagesHaveTheirFields) {
  ExpectMessages({
      {"qor.xdr.zoral.ZoralResponse", "response=1:?string"},
      {"qor.xdr.zoral.ZoralBytesResponse", "response=1:?bytes"},
      {"qor.xdr.zoral.GetFileInfoCmdRequest", "file_path=1:string hostname=2:string"},
      {"qor.xdr.zoral.GetFileContentCmdRequest", "file_path=1:string hostname=2:string"},
      {"qor.xdr.zoral.GetProcessInfoByUidCmdRequest", "process_unique_id=1:string hostname=2:string"},
      {"qor.xdr.zoral.GetProcessInfoByPidCmdRequest", "process_id=1:uint64 hostname=2:string"},
      {"qor.xdr.zoral.GetRegValueCmdRequest", "key_name=1:string value_name=2:string hostname=3:string"},
      {"qor.xdr.zoral.GetDrovelVerdictCmdRequest", "file_path=1:string hostname=2:string"},
      {"qor.xdr.zoral.TerminateProcessByUniqueIdCmdRequest", "uid=1:string"},
      {"qor.xdr.zoral.TerminateProcessByImageFileHashCmdRequest", "image_file_hash=1:string"},
      {"qor.xdr.zoral.TerminateProcessTreeByUniqueIdCmdRequest", "uid=1:string"},
      {"qor.xdr.zoral.ProcessEventRequest",
       "event=1:qor.xdr.endpoint.Event! events=2:*qor.xdr.endpoint.Event"},
      {"qor.xdr.zoral.ProcessJsonEventRequest", "batch=1:string"},
      {"qor.xdr.zoral.GetReportsRequest", "count=1:uint64"},
      {"qor.xdr.zoral.StartReportStreamingRequest", ""},
      {"qor.xdr.zoral.SigmaRuleInput", "name=1:string source=2:string"},
      {"qor.xdr.zoral.LoadSigmaRulesRequest", "cert_name=1:string rules=2:*SigmaRuleInput"},
      {"qor.xdr.zoral.UnloadSigmaRulesRequest", "cert_name=1:string"},
      {"qor.xdr.zoral.ListSigmaRulesRequest", "cert_name=1:string"},
      {"qor.xdr.zoral.ExportSigmaRulesRequest", "cert_name=1:string"},
      {"qor.xdr.zoral.CheckSigmaRulesRequest", "cert_name=1:string rules=2:*SigmaRuleInput"},
      {"qor.xdr.zoral.LoadMarkFiltersRequest", "cert_name=1:string source=2:string"},
      {"qor.xdr.zoral.UnloadMarkFiltersRequest", "cert_name=1:string"},
      {"qor.xdr.zoral.CheckMarkFiltersRequest", "cert_name=1:string source=2:string"},
      {"qor.xdr.zoral.StartReportIdStreamingRequest", ""},
      {"qor.xdr.zoral.StartReportChunkStreamingByIdRequest", "report_id=1:string"},
      {"qor.xdr.zoral.RemoveReportByIdRequest", "report_id=1:string"},
      {"qor.xdr.zoral.InfoResponse",
       "queued=1:uint64 schemas=2:*string version=3:string binary_file_hash=4:string cpu_usage=5:uint32 "
       "memory_usage=6:uint64"},
      {"qor.xdr.zoral.SolvaneVerdict", "file_verdict=1:SolvaneFileVerdict|solvane_verdict"},
      {"qor.xdr.zoral.SolvaneFileVerdict", "path=1:string sha1=2:string machine_id=3:?string verdict=4:string"},
      {"qor.xdr.zoral.SolvaneResponse", "verdicts=1:*SolvaneVerdict"},
      {"qor.xdr.zoral.CmdRequest",
       "get_file_info=1:GetFileInfoCmdRequest|request get_file_content=2:GetFileContentCmdRequest|request "
       "get_proc_info_by_uid=3:GetProcessInfoByUidCmdRequest|request "
       "get_proc_info_by_pid=4:GetProcessInfoByPidCmdRequest|request get_reg_key_value=5:GetRegValueCmdRequest|request "
       "get_drovel_verdict=6:GetDrovelVerdictCmdRequest|request "
       "terminate_process_by_uid=7:TerminateProcessByUniqueIdCmdRequest|request "
       "terminate_process_by_image_file_hash=8:TerminateProcessByImageFileHashCmdRequest|request "
       "terminate_process_tree_by_uid=9:TerminateProcessTreeByUniqueIdCmdRequest|request"},
      {"qor.xdr.zoral.RequestsResponse", "requests=1:*CmdRequest"},
      {"qor.xdr.zoral.ReportsResponse", "reports=1:*bytes"},
      {"qor.xdr.zoral.ReportResponse", "report=1:bytes"},
      {"qor.xdr.zoral.StartEventProcessingResponse", ""},
      {"qor.xdr.zoral.LoadSigmaRulesResponse", ""},
      {"qor.xdr.zoral.UnloadSigmaRulesResponse", ""},
      {"qor.xdr.zoral.ListSigmaRulesResponse", "names=1:*string"},
      {"qor.xdr.zoral.SigmaRuleOutput", "name=1:string source=2:string"},
      {"qor.xdr.zoral.ExportSigmaRulesResponse", "rules=1:*SigmaRuleOutput"},
      {"qor.xdr.zoral.SigmaRuleError", "name=1:string msg=2:string"},
      {"qor.xdr.zoral.CheckSigmaRulesResponse", "errors=1:*SigmaRuleError"},
      {"qor.xdr.zoral.LoadMarkFiltersResponse", ""},
      {"qor.xdr.zoral.UnloadMarkFiltersResponse", ""},
      {"qor.xdr.zoral.MarkFiltersError", "name=1:string msg=2:string"},
      {"qor.xdr.zoral.CheckMarkFiltersResponse", "errors=1:*MarkFiltersError"},
      {"qor.xdr.zoral.ReportIdResponse", "report_id=1:string"},
      {"qor.xdr.zoral.ReportChunkResponse", "report_chunk=1:bytes"},
      {"qor.xdr.zoral.RemoveReportByIdResponse", ""},
  });
}

// The forty triage switches, numbers 1 to 40, shared by the flat and the Linux form.
const char* const kTriageSwitches[] = {
    "pacman_packages", "dpkg_packages", "rpm_packages", "cron_jobs", "shell_history", "locks",
    "logged_users", "ssh_configs", "se_linux_configs", "kernel_modules", "apparmor_configs",
    "system_controls", "ip_routes", "ip_tables", "groups", "shadow", "sudoers_configs", "unix_sockets",
    "network_tables", "hosts", "dns_resolvers", "memory_info", "network_interfaces", "devices", "mounts",
    "fstab", "init_subsystem", "hidden_user_files", "etc_configs", "spool", "tmp", "cron_daemon_logs",
    "web_server_logs", "auth_logs", "application_db_logs", "audit_logs", "firewall_logs",
    "package_manager_logs", "system_logs", "other_logs"};

std::string TriageSwitches(const std::string& mark) {
  std::vector<std::string> fields;
  int number = 1;
  for (const char* name : kTriageSwitches) fields.push_back(std::string(name) + "=" + std::to_string(number++) + ":bool" + mark);
  return Join(fields);
}

TEST(ServiceSchema, ManagementMessagesHaveTheirFields) {
  ExpectMessages({
      {"qor.xdr.api.Status", "error_code=1:int32 message=2:?string"},
      {"qor.xdr.api.AgentInfo", "version=1:string machine_id=2:string platform=3:Platform session_id=4:string"},
      {"qor.xdr.api.RequestMetadata", "request_id=1:string agent_info=2:AgentInfo"},
      {"qor.xdr.api.Command",
       "type=1:CommandType command_id=2:string ping=11:PingCommand|payload "
       "set_network_isolation_state=12:SetNetworkIsolationStateCommand|payload "
       "collect_triage=13:CollectTriageCommand|payload create_shell=14:CreateShellCommand|payload "
       "request_update=15:UpdateCommand|payload status=16:StatusCommand|payload "
       "execute_file=17:qor.xdr.api.commands.ExecuteFilePayload|payload "
       "yara_scan_file=18:qor.xdr.api.commands.YaraScanFilePayload|payload "
       "yara_scan_process=19:qor.xdr.api.commands.YaraScanProcessPayload|payload "
       "yara_scan_dir=20:qor.xdr.api.commands.YaraScanDirPayload|payload reserved=3-10"},
      {"qor.xdr.api.AcceptCommandResultRequest",
       "metadata=1:RequestMetadata status=2:Status command_id=3:string ping=11:PingCommandResult|result "
       "set_network_isolation_state_result=12:SetNetworkIsolationStateCommandResult|result "
       "collect_triage_result=13:CollectTriageCommandResult|result "
       "create_shell_result=14:CreateShellCommandResult|result request_update_result=15:UpdateCommandResult|result "
       "status_result=16:StatusCommandResult|result "
       "execute_file_result=17:qor.xdr.api.commands.ExecuteFileResult|result "
       "yara_scan_file_result=18:qor.xdr.api.commands.YaraScanFileResult|result "
       "yara_scan_process_result=19:qor.xdr.api.commands.YaraScanProcessResult|result "
       "yara_scan_dir_result=20:qor.xdr.api.commands.YaraScanDirResult|result reserved=4-10"},
      {"qor.xdr.api.FetchLastCommandRequest", "metadata=1:RequestMetadata"},
      {"qor.xdr.api.FetchLastCommandResponse", "commands_pending=1:uint32 status=2:Status command=3:?Command"},
      {"qor.xdr.api.PingCommand", "ack=1:uint32 message=2:?string"},
      {"qor.xdr.api.PingCommandResult", "seq=1:uint32 message=2:?string"},
      {"qor.xdr.api.SetNetworkIsolationStateCommand", "enabled=1:bool"},
      {"qor.xdr.api.SetNetworkIsolationStateCommandResult",
       "status=1:?qor.xdr.api.commands.SetNetworkIsolationStatus"},
      {"qor.xdr.api.CollectTriageCommand",
       TriageSwitches("!") + " custom_path=41:*string! windows=1000:qor.xdr.api.windows.CollectTriageCommand|platform "
                             "linux=1001:qor.xdr.api.linux.CollectTriageCommand|platform "
                             "macos=1002:qor.xdr.api.macos.CollectTriageCommand|platform"},
      {"qor.xdr.api.CollectTriageCommandResult", ""},
      {"qor.xdr.api.CreateShellCommand", "shell_id=1:string shell_height=2:?uint32 shell_width=3:?uint32"},
      {"qor.xdr.api.CreateShellCommandResult", ""},
      {"qor.xdr.api.UpdateCommand", "update_type=1:UpdateType"},
      {"qor.xdr.api.UpdateCommandResult", ""},
      {"qor.xdr.api.StatusCommand", ""},
      {"qor.xdr.api.StatusCommandResult",
       "appliance_id=1:string machine_id=2:string process_id=3:fixed32 edr_version=4:string server_addr=5:string "
       "plugins=6:*PluginStatus"},
      {"qor.xdr.api.PluginStatus",
       "name=1:string state=2:PluginState last_start=3:?google.protobuf.Timestamp n_starts=4:?int32 "
       "load_type=5:string type=6:string config=7:string"},
      {"qor.xdr.api.commands.ExecuteFilePayload", "filepath=1:string arguments=2:*string"},
      {"qor.xdr.api.commands.ExecuteFileResult", ""},
      {"qor.xdr.api.commands.YaraScanFilePayload", "filename=1:string"},
      {"qor.xdr.api.commands.YaraScanFileResult", ""},
      {"qor.xdr.api.commands.YaraScanProcessPayload", "pid=1:uint64"},
      {"qor.xdr.api.commands.YaraScanProcessResult", ""},
      {"qor.xdr.api.commands.YaraScanDirPayload", "directory=1:string"},
      {"qor.xdr.api.commands.YaraScanDirResult", ""},
      {"qor.xdr.api.linux.CollectTriageCommand",
       "custom_paths=41:*string " + TriageSwitches("") + " agent_logs=42:bool executable_commands=43:*string"},
      {"qor.xdr.api.macos.CollectTriageCommand",
       "custom_paths=1:*string ssh=2:bool shell=3:bool provision_profiles=4:bool startup_items=5:bool etc=6:bool "
       "preferences=7:bool logs=8:bool agent_logs=9:bool executable_commands=10:*string"},
      {"qor.xdr.api.windows.CollectTriageCommand",
       "page_file=1:bool memory_dump=2:bool uefi_dump=3:bool perf_logs=4:bool prefetch=5:bool temp_dir=6:bool "
       "master_file_table=7:bool usn_journal=8:bool browser_history=9:bool event_log=10:bool registry=11:bool "
       "log_file=12:bool hiber_file=13:bool crash_dumps=14:bool diagnostics=15:bool files_to_upload=16:*string "
       "commands_to_execute=17:*string"},
      {"qor.xdr.api.FetchCurrentEdrConfigIdRequest", "metadata=1:RequestMetadata"},
      {"qor.xdr.api.FetchCurrentEdrConfigIdResponse", "config_id=1:string"},
      {"qor.xdr.api.DownloadEdrConfigRequest", "metadata=1:RequestMetadata config_id=3:string"},
      {"qor.xdr.api.DownloadEdrConfigResponse", "config=1:string config_sign=2:string"},
      {"qor.xdr.api.FetchCurrentAppControlConfigIdRequest", "metadata=1:RequestMetadata"},
      {"qor.xdr.api.FetchCurrentAppControlConfigIdResponse", "config_id=1:string"},
      {"qor.xdr.api.DownloadAppControlConfigRequest", "metadata=1:RequestMetadata config_id=3:string"},
      {"qor.xdr.api.DownloadAppControlConfigResponse", "config=1:string"},
      {"qor.xdr.api.UploadEventsRequest", "metadata=1:RequestMetadata events=2:*qor.xdr.endpoint.Event"},
      {"qor.xdr.api.UploadZoralReportRequest", "metadata=1:RequestMetadata report=2:bytes"},
      {"qor.xdr.api.DownloadLatestEventFilterRequest", "metadata=1:RequestMetadata"},
      {"qor.xdr.api.DownloadLatestEventFilterResponse", "data=1:bytes"},
      {"qor.xdr.api.GetLatestEventFilterHashRequest", "metadata=1:RequestMetadata"},
      {"qor.xdr.api.GetLatestEventFilterHashResponse", "md5=1:string"},
      {"qor.xdr.api.GetAgentInfoRequest", "metadata=1:RequestMetadata"},
      {"qor.xdr.api.GetAgentInfoResponse", "is_duplicated_host=1:bool"},
      {"qor.xdr.api.EdrVersion", "version=1:string"},
      {"qor.xdr.api.GetExpectedVersionRequest", "metadata=1:RequestMetadata"},
      {"qor.xdr.api.GetExpectedVersionResponse", "version_string=2:string total_byte_size=3:?int64"},
      {"qor.xdr.api.GetUpdateRequest",
       "metadata=1:RequestMetadata package_type=2:?EdrPackageType version=3:EdrVersion! version_string=4:string "
       "offset=5:uint64"},
      {"qor.xdr.api.GetUpdateResponse", "chunk=1:bytes"},
      {"qor.xdr.api.GetLatestVersionRequest", "metadata=1:RequestMetadata package_type=2:?EdrPackageType"},
      {"qor.xdr.api.GetLatestVersionResponse",
       "version=1:EdrVersion! version_string=2:?string total_byte_size=3:?int64"},
      {"qor.xdr.api.GetLatestModuleVersionRequest", "metadata=1:RequestMetadata module_type=2:EdrModuleType"},
      {"qor.xdr.api.GetLatestModuleVersionResponse", "version_string=1:?string total_byte_size=3:?int64"},
      {"qor.xdr.api.GetModuleUpdateRequest",
       "metadata=1:RequestMetadata module_type=2:EdrModuleType version_string=3:string"},
      {"qor.xdr.api.ShellRequest", "metadata=1:RequestMetadata data=2:bytes"},
      {"qor.xdr.api.ShellResponse", "data=1:bytes"},
      {"qor.xdr.api.CreateUploadRequest",
       "metadata=1:RequestMetadata command_id=2:string chunks_count=3:uint64 file_size=4:uint64"},
      {"qor.xdr.api.CreateUploadResponse", "upload_id=1:string"},
      {"qor.xdr.api.FileChunkV2", "data=1:bytes index=2:uint64 offset=3:uint64"},
      {"qor.xdr.api.UploadFileRequest", "metadata=1:RequestMetadata upload_id=2:string chunk=3:FileChunkV2"},
      {"qor.xdr.api.UploadFileResponse", ""},
      {"qor.xdr.api.FileChunk", "chunk_no=1:int64 data=2:bytes offset=3:int64"},
      {"qor.xdr.api.ChunkedFileTransferHandler", "uuid=1:string name=2:?string"},
      {"qor.xdr.api.CreateChunkedTransferRequest",
       "metadata=1:RequestMetadata id=2:string type=3:TransferUploadType chunks=4:uint64"},
      {"qor.xdr.api.UploadChunkRequest",
       "metadata=1:RequestMetadata handler=2:ChunkedFileTransferHandler chunk=3:FileChunk"},
      {"qor.xdr.api.IsDuplicatedRequest", "metadata=1:RequestMetadata"},
      {"qor.xdr.api.IsDuplicatedResponse", "is_duplicated_host=1:bool"},
  });
}

TEST(ServiceSchema, ControlMessagesHaveTheirFields) {
  ExpectMessages({
      {"proto.UpdateConfig", "config_path=1:string signature_path=2:string"},
      {"proto.UpdateAgent", ""},
      {"proto.UpdateCommand", "update_config_local=11:UpdateConfig|payload update_agent=12:UpdateAgent|payload"},
      {"proto.UpdateCommandResult", ""},
      {"proto.StatusCommand", ""},
      {"proto.BPFProbeStatus", "name=1:string type=2:string loaded=3:bool critical=4:bool"},
      {"proto.BPFEventStatus", "enabled=1:bool probes=2:*BPFProbeStatus"},
      {"proto.BPFStatus", "probes=1:*BPFProbeStatus event_status=2:map<int32,BPFEventStatus>"},
      {"proto.BPFStatus.EventStatusEntry", "key=1:int32 value=2:BPFEventStatus"},
      {"proto.ProcmonPluginStatus",
       "forks_tracked=1:int32 execs_tracked=2:int32 exits_tracked=3:int32 tracked_processes=4:int32 "
       "live_processes=5:int32 reclaimed_processes=6:int32"},
      {"proto.FileIoStats", "n_written=1:uint64 last_written=2:uint64 n_events=3:uint64"},
      {"proto.FswatchProcessFile",
       "pid_tgid=1:uint64 file_ptr=2:uint64 stats=3:FileIoStats path=4:string process=5:string"},
      {"proto.FswatchPluginStatus",
       "path_stats_map=1:map<string,FileIoStats> file_id_map=2:*FswatchProcessFile path_stats_map_size=3:int32 "
       "file_id_map_size=4:int32 cache_ttl=5:uint64 cache_chunk_size=6:uint64"},
      {"proto.FswatchPluginStatus.PathStatsMapEntry", "key=1:string value=2:FileIoStats"},
      {"proto.ZoralInfoResponse",
       "queued=1:uint64 schemas=2:*string version=3:string binary_file_hash=4:string cpu_usage=5:uint32 "
       "memory_usage=6:uint64"},
      {"proto.ZoralPluginStatus", "info=1:ZoralInfoResponse"},
      {"proto.PluginStatus",
       "name=1:string state=2:PluginState last_start=3:?google.protobuf.Timestamp n_starts=4:?int32 "
       "load_type=5:string type=6:string config=7:string bpf_status=8:?BPFStatus "
       "procmon_status=10:ProcmonPluginStatus|specific_plugin zoral_status=11:ZoralPluginStatus|specific_plugin "
       "fswatch_status=12:FswatchPluginStatus|specific_plugin"},
      {"proto.OsVersion", "system_name=1:string version_string=2:string kernel_version=3:string"},
      {"proto.EventControllerStatus",
       "in_memory=1:uint32 on_disk=2:uint32 flush_period=3:uint32 max_cache_size=4:uint32 cache_disk_size=5:uint32 "
       "processed=6:uint32 dropped=7:uint32 sent=8:uint32 filtered=9:uint32 queued_flushes=10:uint32"},
      {"proto.AgentStatus",
       "local_address=1:string remote_address=2:string connection_status=3:ConnectionState "
       "event_controller_status=4:EventControllerStatus"},
      {"proto.AgentConfig", "server_host=1:string"},
      {"proto.StatusCommandResult",
       "appliance_id=1:string machine_id=2:string process_id=3:fixed32 edr_version=4:string os=5:OsVersion "
       "agent_status=6:AgentStatus config=7:AgentConfig plugins=8:*PluginStatus"},
      {"proto.SetNetworkIsolationCommand", "enabled=1:bool"},
      {"proto.SetNetworkIsolationResult", ""},
      {"proto.EnableEventsCommand", "events=1:*int32"},
      {"proto.EnableEventsCommandResult", ""},
      {"proto.DisableEventsCommand", "events=1:*int32"},
      {"proto.DisableEventsCommandResult", ""},
      {"proto.EnableModulesCommand", "modules=1:*string"},
      {"proto.EnableModulesCommandResult", ""},
      {"proto.DisableModulesCommand", "modules=1:*string"},
      {"proto.DisableModulesCommandResult", ""},
  });
}

TEST(ServiceSchema, ControlPluginStatusDeclaresItsOneofsInOrder) {
  const Descriptor* d = proto::PluginStatus::descriptor();
  std::vector<std::string> oneofs;
  for (int i = 0; i < d->oneof_decl_count(); ++i) oneofs.push_back(d->oneof_decl(i)->name());
  EXPECT_EQ(oneofs, (std::vector<std::string>{"specific_plugin", "_last_start", "_n_starts", "_bpf_status"}));
  const Descriptor* bpf = proto::BPFStatus::descriptor();
  EXPECT_EQ(bpf->nested_type_count(), 1);
  EXPECT_EQ(proto::FswatchPluginStatus::descriptor()->nested_type_count(), 1);
}

TEST(ServiceSchema, EnumsHaveTheirValues) {
  struct Case {
    std::string name, values;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"qor.xdr.api.Platform", "PLATFORM_UNSPECIFIED=0 PLATFORM_WINDOWS=1 PLATFORM_LINUX=2 PLATFORM_MAC=3"},
           {"qor.xdr.api.CommandType",
            "COMMAND_TYPE_UNSPECIFIED=0 COMMAND_TYPE_PING=1 COMMAND_TYPE_SET_NET_ISOLATION_STATE=2 "
            "COMMAND_TYPE_COLLECT_TRIAGE=3 COMMAND_TYPE_UPDATE=4 COMMAND_TYPE_STATUS=5 COMMAND_TYPE_CREATE_SHELL=6 "
            "COMMAND_TYPE_EXECUTE_FILE=7 COMMAND_TYPE_YARA_SCAN_FILE=8 COMMAND_TYPE_YARA_SCAN_PROCESS=9 "
            "COMMAND_TYPE_YARA_SCAN_DIR=10"},
           {"qor.xdr.api.UpdateType",
            "UPDATE_TYPE_ALL=0 UPDATE_TYPE_EDR_CONFIG=1 UPDATE_TYPE_APP_CONTROL=2 UPDATE_TYPE_WHITELISTS=3 "
            "UPDATE_TYPE_AGENT=4"},
           {"qor.xdr.api.PluginState",
            "PLUGIN_STATE_UNLOADED=0 PLUGIN_STATE_LOADED=1 PLUGIN_STATE_INITIALIZED=2 PLUGIN_STATE_INACTIVE=3 "
            "PLUGIN_STATE_ACTIVE=4"},
           {"qor.xdr.api.commands.SetNetworkIsolationStatus",
            "SET_NETWORK_ISOLATION_STATUS_SUCCESS=0 SET_NETWORK_ISOLATION_STATUS_NOT_SUPPORTED=1"},
           {"qor.xdr.api.EdrPackageType",
            "PACKAGE_TYPE_DPKG=0 PACKAGE_TYPE_RPM=1 PACKAGE_TYPE_ARCH=2 PACKAGE_TYPE_WINDOWS_ZIP=3 "
            "PACKAGE_TYPE_MACOS_ZIP=4 PACKAGE_TYPE_MACOS_PKG=5"},
           {"qor.xdr.api.EdrModuleType", "MODULE_TYPE_LINUX_ZORAL=0"},
           {"qor.xdr.api.TransferUploadType",
            "TRANSFER_UPLOAD_TYPE_UNSPECIFIED=0 TRANSFER_UPLOAD_TYPE_REGULAR=1 TRANSFER_UPLOAD_TYPE_EFI_DUMP=2 "
            "TRANSFER_UPLOAD_TYPE_TRIAGE=3"},
           {"proto.PluginState",
            "PLUGIN_STATE_UNLOADED=0 PLUGIN_STATE_LOADED=1 PLUGIN_STATE_INITIALIZED=2 PLUGIN_STATE_INACTIVE=3 "
            "PLUGIN_STATE_ACTIVE=4"},
           {"proto.ConnectionState", "CONNECTING=0 DISCONNECTED=1 CONNECTED=2"},
       }) {
    const EnumDescriptor* e = DescriptorPool::generated_pool()->FindEnumTypeByName(c.name);
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_EQ(RenderEnum(e), c.values) << c.name;
  }
}

TEST(ServiceSchema, ServicesDeclareTheirMethodsInOrder) {
  struct Case {
    std::string service;
    std::vector<std::string> methods;
  };
  const std::string empty = "google.protobuf.Empty";
  const std::string health = "HealthCheck(" + empty + ")->" + empty;
  for (const Case& c : std::vector<Case>{
           {"qor.xdr.zoral.ZoralService",
            {"ProcessEvent(ProcessEventRequest)->ZoralResponse",
             "StartEventProcessing(stream ProcessEventRequest)->StartEventProcessingResponse",
             "ProcessJsonEvent(ProcessJsonEventRequest)->ZoralResponse", "Heartbeat(" + empty + ")->ZoralResponse",
             "Info(" + empty + ")->InfoResponse", "Ping(" + empty + ")->ZoralResponse",
             "Engine(google.protobuf.StringValue)->ZoralResponse", "Marks(" + empty + ")->ZoralResponse",
             "Requests(" + empty + ")->RequestsResponse", "Sizes(google.protobuf.StringValue)->ZoralResponse",
             "Solvane(" + empty + ")->SolvaneResponse", "GetReports(GetReportsRequest)->ReportsResponse",
             "StartReportStreaming(StartReportStreamingRequest)->stream ReportResponse",
             "LiveConfig(google.protobuf.StringValue)->ZoralResponse",
             "DropHostContexts(" + empty + ")->ZoralResponse",
             "CheckUpload(google.protobuf.StringValue)->ZoralResponse",
             "GetProcessAlive(google.protobuf.StringValue)->ZoralResponse",
             "LoadSigmaRules(LoadSigmaRulesRequest)->LoadSigmaRulesResponse",
             "UnloadSigmaRules(UnloadSigmaRulesRequest)->UnloadSigmaRulesResponse",
             "ListSigmaRules(ListSigmaRulesRequest)->ListSigmaRulesResponse",
             "ExportSigmaRules(ExportSigmaRulesRequest)->ExportSigmaRulesResponse",
             "CheckSigmaRules(CheckSigmaRulesRequest)->CheckSigmaRulesResponse",
             "LoadMarkFilters(LoadMarkFiltersRequest)->LoadMarkFiltersResponse",
             "UnloadMarkFilters(UnloadMarkFiltersRequest)->UnloadMarkFiltersResponse",
             "CheckMarkFilters(CheckMarkFiltersRequest)->CheckMarkFiltersResponse",
             "StartReportIdStreaming(StartReportIdStreamingRequest)->stream ReportIdResponse",
             "StartReportChunkStreamingById(StartReportChunkStreamingByIdRequest)->stream ReportChunkResponse",
             "RemoveReportById(RemoveReportByIdRequest)->RemoveReportByIdResponse"}},
           {"qor.xdr.endpoint.linux.EndpointAgentService",
            {health, "ExecuteCommand(qor.xdr.api.Command)->qor.xdr.api.AcceptCommandResultRequest"}},
           {"qor.xdr.api.CommandsService",
            {health, "FetchCommands(FetchLastCommandRequest)->FetchLastCommandResponse",
             "AcceptCommandResult(AcceptCommandResultRequest)->Status"}},
           {"qor.xdr.api.EdrConfigsService",
            {health, "FetchCurrentEdrConfigId(FetchCurrentEdrConfigIdRequest)->FetchCurrentEdrConfigIdResponse",
             "DownloadEdrConfig(DownloadEdrConfigRequest)->DownloadEdrConfigResponse",
             "FetchCurrentAppControlConfigId(FetchCurrentAppControlConfigIdRequest)->"
             "FetchCurrentAppControlConfigIdResponse",
             "DownloadAppControlConfig(DownloadAppControlConfigRequest)->DownloadAppControlConfigResponse"}},
           {"qor.xdr.api.SolvaneService",
            {health, "UploadEvents(UploadEventsRequest)->Status",
             "DownloadLatestEventFilter(DownloadLatestEventFilterRequest)->DownloadLatestEventFilterResponse",
             "GetLatestEventFilterHash(GetLatestEventFilterHashRequest)->GetLatestEventFilterHashResponse",
             "UploadZoralReport(UploadZoralReportRequest)->Status",
             "GetAgentInfo(GetAgentInfoRequest)->GetAgentInfoResponse"}},
           {"qor.xdr.api.EdrUpdateService",
            {health, "GetUpdate(GetUpdateRequest)->stream GetUpdateResponse",
             "GetLatestVersion(GetLatestVersionRequest)->GetLatestVersionResponse",
             "GetExpectedVersion(GetExpectedVersionRequest)->GetExpectedVersionResponse",
             "GetLatestModuleVersion(GetLatestModuleVersionRequest)->GetLatestModuleVersionResponse",
             "GetModuleUpdate(GetModuleUpdateRequest)->stream GetUpdateResponse"}},
           {"qor.xdr.api.ShellService", {"StartShell(stream ShellRequest)->stream ShellResponse"}},
           {"qor.xdr.api.TriageArtifactsService",
            {"CreateUpload(CreateUploadRequest)->CreateUploadResponse",
             "UploadFile(stream UploadFileRequest)->UploadFileResponse"}},
           {"qor.xdr.api.FileTransferService",
            {health, "CreateChunkedUploadHandler(CreateChunkedTransferRequest)->ChunkedFileTransferHandler",
             "UploadChunkStream(stream UploadChunkRequest)->Status", "UploadChunk(UploadChunkRequest)->Status"}},
           {"qor.xdr.api.DupHostService", {"IsHostDuplicated(IsDuplicatedRequest)->IsDuplicatedResponse"}},
           {"proto.CtlService",
            {"GetStatus(StatusCommand)->StatusCommandResult", "Update(UpdateCommand)->UpdateCommandResult",
             "SetNetworkIsolation(SetNetworkIsolationCommand)->SetNetworkIsolationResult",
             "EnableEvents(EnableEventsCommand)->EnableEventsCommandResult",
             "DisableEvents(DisableEventsCommand)->DisableEventsCommandResult",
             "EnableModules(EnableModulesCommand)->EnableModulesCommandResult",
             "DisableModules(DisableModulesCommand)->DisableModulesCommandResult"}},
       }) {
    const ServiceDescriptor* s = DescriptorPool::generated_pool()->FindServiceByName(c.service);
    ASSERT_NE(s, nullptr) << c.service;
    std::vector<std::string> methods;
    for (int i = 0; i < s->method_count(); ++i) methods.push_back(RenderMethod(s->method(i)));
    EXPECT_EQ(methods, c.methods) << c.service;
  }
}

TEST(ServiceSchema, NoFieldDeclaresItsOwnJsonName) {
  for (const char* name : {"qor.xdr.zoral.CmdRequest", "qor.xdr.zoral.InfoResponse", "qor.xdr.api.RequestMetadata",
                           "qor.xdr.api.GetAgentInfoResponse", "proto.StatusCommandResult"}) {
    const Descriptor* d = DescriptorPool::generated_pool()->FindMessageTypeByName(name);
    ASSERT_NE(d, nullptr) << name;
    for (int i = 0; i < d->field_count(); ++i) EXPECT_FALSE(d->field(i)->has_json_name()) << d->field(i)->full_name();
  }
  EXPECT_EQ(qor::xdr::zoral::CmdRequest::descriptor()->FindFieldByNumber(8)->json_name(),
            "terminateProcessByImageFileHash");
  EXPECT_EQ(qor::xdr::api::AgentInfo::descriptor()->FindFieldByNumber(4)->json_name(), "sessionId");
}

}  // namespace
