// kinds.h — the catalogue of event kinds: number, name, JSON key, Sigma field
// name and record type of each of the 94 kinds, and the kind number type.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zoral::types::events {

struct KindInfo {
  std::string_view name;        // variant name
  std::string_view key;         // JSON key, and the name a rule gives
  std::string_view field;       // field of the Events Sigma view; empty for Unknown
  std::string_view record;      // Sigma type name of the record held
  std::string_view definition;  // JSON schema definition of what the kind holds
};

inline constexpr std::size_t kKindCount = 94;
inline constexpr std::size_t kProtoKind = 92;
inline constexpr std::size_t kUnknownKind = 93;

inline constexpr std::array<KindInfo, kKindCount> kKinds = {{
    {"AccountCreated", "AccountCreated", "account_created", "AccountCreated", "AccountCreated"},  // 0
    {"DataReceived", "DataReceived", "data_received", "DataReceived", "DataReceivedEnum"},  // 1
    {"DataSent", "DataSent", "data_sent", "DataSent", "DataSentEnum"},  // 2
    {"DirectoryOpened", "DirectoryOpened", "directory_opened", "DirectoryOpened", "DirectoryOpened"},  // 3
    {"DomainResolved", "DomainResolved", "domain_resolved", "DomainResolved", "DomainResolved"},  // 4
    {"DomainResolvedEtw", "DomainResolvedEtw", "domain_resolved_etw", "DomainResolvedEtw", "DomainResolvedEtwEnum"},  // 5
    {"SolvaneFileUploaded", "SolvaneFileUploaded", "solvane_file_uploaded", "SolvaneFileUploaded", "SolvaneFileUploaded"},  // 6
    {"EventCreated", "EventCreated", "event_created", "EventCreated", "EventCreated"},  // 7
    {"FileAttributesChanged", "FileAttributesChanged", "file_attributes_changed", "FileAttributesChanged", "FileAttributesChanged"},  // 8
    {"FileChanged", "FileChanged", "file_changed", "FileChanged", "FileChanged"},  // 9
    {"FileChecked", "FileChecked", "file_checked", "FileChecked", "FileChecked"},  // 10
    {"FileCreated", "FileCreated", "file_created", "FileCreated", "FileCreated"},  // 11
    {"FileDeleted", "FileDeleted", "file_deleted", "FileDeleted", "FileDeleted"},  // 12
    {"FileOpened", "FileOpened", "file_opened", "FileOpened", "FileOpened"},  // 13
    {"FileRenamed", "FileRenamed", "file_renamed", "FileRenamed", "FileRenamed"},  // 14
    {"FileWritten", "FileWritten", "file_written", "FileWritten", "FileWritten"},  // 15
    {"FileContentChecked", "FileContentChecked", "file_content_checked", "FileContentChecked", "FileContentChecked"},  // 16
    {"Heartbeat", "Heartbeat", "heartbeat", "Heartbeat", "Heartbeat"},  // 17
    {"ImageLoaded", "ImageLoaded", "image_loaded", "ImageLoaded", "ImageLoaded"},  // 18
    {"Inject", "Inject", "inject", "Inject", "Inject"},  // 19
    {"InjectRunpe", "InjectRunpe", "inject_runpe", "InjectRunpe", "InjectRunpe"},  // 20
    {"InjectMsf", "InjectMsf", "inject_msf", "InjectMsf", "InjectMsf"},  // 21
    {"MutexCreated", "MutexCreated", "mutex_created", "MutexCreated", "MutexCreatedEnum"},  // 22
    {"NetworkConnection", "NetworkConnection", "network_connection", "NetworkConnection", "NetworkConnection"},  // 23
    {"PortOpened", "PortOpened", "port_opened", "PortOpened", "PortOpened"},  // 24
    {"Powershell", "Powershell", "powershell", "Powershell", "Powershell"},  // 25
    {"ProcessCreated", "ProcessCreated", "process_created", "ProcessCreated", "ProcessCreated"},  // 26
    {"ProcessChecked", "ProcessChecked", "process_checked", "ProcessChecked", "ProcessChecked"},  // 27
    {"ProcessExit", "ProcessExit", "process_exit", "ProcessExit", "ProcessExit"},  // 28
    {"ProcessLevelChanged", "ProcessLevelChanged", "process_level_changed", "ProcessLevelChanged", "ProcessLevelChanged"},  // 29
    {"ProcessHandleCreated", "ProcessHandleCreated", "process_handle_created", "ProcessHandleCreated", "ProcessHandleCreated"},  // 30
    {"ProcessHandleDuplicated", "ProcessHandleDuplicated", "process_handle_duplicated", "ProcessHandleDuplicated", "ProcessHandleDuplicated"},  // 31
    {"PcStart", "PcStart", "pc_start", "PcStart", "PcStart"},  // 32
    {"RegKeyCreated", "RegKeyCreated", "reg_key_created", "RegKeyCreated", "RegKeyCreated"},  // 33
    {"RegKeyDeleted", "RegKeyDeleted", "reg_key_deleted", "RegKeyDeleted", "RegKeyDeleted"},  // 34
    {"RegKeyRead", "RegKeyRead", "reg_key_read", "RegKeyRead", "RegKeyRead"},  // 35
    {"RegKeyWritten", "RegKeyWritten", "reg_key_written", "RegKeyWritten", "RegKeyWritten"},  // 36
    {"RegValueDeleted", "RegValueDeleted", "reg_value_deleted", "RegValueDeleted", "RegValueDeleted"},  // 37
    {"RegValueReceived", "RegValueReceived", "reg_value_received", "RegValueReceived", "RegValueReceived"},  // 38
    {"Shutdown", "Shutdown", "shutdown", "Shutdown", "Shutdown"},  // 39
    {"TaskCreated", "TaskCreated", "task_created", "TaskCreated", "TaskCreatedEnum"},  // 40
    {"ThreadCreated", "ThreadCreated", "thread_created", "ThreadCreated", "ThreadCreated"},  // 41
    {"UmhSetContextThread", "UmhSetContextThread", "umh_set_context_thread", "UmhSetContextThread", "UmhSetContextThread"},  // 42
    {"UmhQueueApcThread", "UmhQueueApcThread", "umh_queue_apc_thread", "UmhQueueApcThread", "UmhQueueApcThread"},  // 43
    {"UmhAllocateVirtualMemory", "UmhAllocateVirtualMemory", "umh_allocate_virtual_memory", "UmhAllocateVirtualMemory", "UmhAllocateVirtualMemoryEnum"},  // 44
    {"UmhWriteVirtualMemory", "UmhWriteVirtualMemory", "umh_write_virtual_memory", "UmhWriteVirtualMemory", "UmhWriteVirtualMemoryEnum"},  // 45
    {"UmhProtectVirtualMemory", "UmhProtectVirtualMemory", "umh_protect_virtual_memory", "UmhProtectVirtualMemory", "UmhProtectVirtualMemoryEnum"},  // 46
    {"UmhMapViewOfSection", "UmhMapViewOfSection", "umh_map_view_of_section", "UmhMapViewOfSection", "UmhMapViewOfSectionEnum"},  // 47
    {"UmhCreateObject", "UmhCreateObject", "umh_create_object", "UmhCreateObject", "UmhCreateObject"},  // 48
    {"UmhShowWindow", "UmhShowWindow", "umh_show_window", "UmhShowWindow", "UmhShowWindow"},  // 49
    {"UserLogon", "UserLogon", "user_logon", "UserLogon", "UserLogonEnum"},  // 50
    {"VssShadowcopyModification", "VssShadowcopyModification", "vss_shadowcopy_modification", "VssShadowcopyModification", "VssShadowcopyModification"},  // 51
    {"EtwCveAudit", "EtwCveAudit", "etw_cve_audit", "EtwCveAudit", "EtwCveAudit"},  // 52
    {"EvtLogNewGroupCreated", "EvtLogNewGroupCreated", "evt_log_new_group_created", "EvtLogNewGroupCreated", "EvtLogNewGroupCreated"},  // 53
    {"EvtLogShareAdded", "EvtLogShareAdded", "evt_log_share_added", "EvtLogShareAdded", "EvtLogShareAdded"},  // 54
    {"EvtLogAddedToLocalGroup", "EvtLogAddedToLocalGroup", "evt_log_added_to_local_group", "EvtLogAddedToLocalGroup", "EvtLogAddedToLocalGroup"},  // 55
    {"EvtLogPolicyChanged", "EvtLogPolicyChanged", "evt_log_policy_changed", "EvtLogPolicyChanged", "EvtLogPolicyChanged"},  // 56
    {"EvtLogServiceInstalled", "EvtLogServiceInstalled", "evt_log_service_installed", "EvtLogServiceInstalled", "EvtLogServiceInstalledEnum"},  // 57
    {"EvtLogFirewallSettingsChanged", "EvtLogFirewallSettingsChanged", "evt_log_firewall_settings_changed", "EvtLogFirewallSettingsChanged", "EvtLogFirewallSettingsChanged"},  // 58
    {"EvtLogLogClear", "EvtLogLogClear", "evt_log_log_clear", "EvtLogLogClear", "EvtLogLogClear"},  // 59
    {"EtwEvtFltConsumerBinding", "EtwEvtFltConsumerBinding", "etw_evt_flt_consumer_binding", "EtwEvtFltConsumerBinding", "EtwEvtFltConsumerBinding"},  // 60
    {"EvtOperationPerformedOnObject", "EvtOperationPerformedOnObject", "evt_operation_performed_on_object", "EvtOperationPerformedOnObject", "EvtOperationPerformedOnObject"},  // 61
    {"TaskDisabled", "TaskDisabled", "task_disabled", "TaskDisabled", "TaskDisabled"},  // 62
    {"SessionChange", "SessionChange", "session_change", "SessionChange", "SessionChange"},  // 63
    {"GpoCreated", "GpoCreated", "gpo_created", "GpoCreated", "GpoCreated"},  // 64
    {"GpoModified", "GpoModified", "gpo_modified", "GpoModified", "GpoModified"},  // 65
    {"GpoDeleted", "GpoDeleted", "gpo_deleted", "GpoDeleted", "GpoDeleted"},  // 66
    {"DrovelVerdict", "DrovelVerdict", "drovel_verdict", "DrovelVerdict", "DrovelVerdict"},  // 67
    {"WmiActivity", "WmiQuery", "wmi_query", "WmiActivity", "WmiActivity"},  // 68
    {"AVReport", "AVReport", "av_report", "AVReport", "AVReport"},  // 69
    {"EtwAmsi", "EtwAmsi", "etw_amsi", "EtwAmsi", "EtwAmsi"},  // 70
    {"EvtSpecialPrivToLogon", "EvtSpecialPrivToLogon", "evt_special_priv_to_logon", "EvtSpecialPrivToLogon", "EvtSpecialPrivToLogon"},  // 71
    {"PipeCreated", "PipeCreated", "pipe_created", "PipeCreated", "PipeCreated"},  // 72
    {"DirectoryRemoved", "DirectoryRemoved", "directory_removed", "DirectoryRemoved", "DirectoryRemoved"},  // 73
    {"FileExecMmap", "FileExecMmap", "file_exec_mmap", "FileExecMmap", "FileExecMmap"},  // 74
    {"Mprotect", "Mprotect", "mprotect", "Mprotect", "Mprotect"},  // 75
    {"ProcessWait", "ProcessWait", "process_wait", "ProcessWait", "ProcessWait"},  // 76
    {"FsMount", "FsMount", "fs_mount", "FsMount", "FsMount"},  // 77
    {"UserDeleted", "UserDeleted", "user_deleted", "UserDeleted", "UserDeleted"},  // 78
    {"GroupDeleted", "GroupDeleted", "group_deleted", "GroupDeleted", "GroupDeleted"},  // 79
    {"UserAuthTokenChanged", "UserAuthTokenChanged", "user_auth_token_changed", "UserAuthTokenChanged", "UserAuthTokenChanged"},  // 80
    {"GroupAuthTokenChanged", "GroupAuthTokenChanged", "group_auth_token_changed", "GroupAuthTokenChanged", "GroupAuthTokenChanged"},  // 81
    {"UserAccount", "UserAccount", "user_account", "UserAccount", "UserAccount"},  // 82
    {"ServiceStarted", "ServiceStarted", "service_started", "ServiceStarted", "ServiceStarted"},  // 83
    {"ServiceStopped", "ServiceStopped", "service_stopped", "ServiceStopped", "ServiceStopped"},  // 84
    {"UserAuthenticated", "UserAuthenticated", "user_authenticated", "UserAuthenticated", "UserAuthenticated"},  // 85
    {"UserStarted", "UserStarted", "user_started", "UserStarted", "UserStarted"},  // 86
    {"UserStopped", "UserStopped", "user_stopped", "UserStopped", "UserStopped"},  // 87
    {"GroupCreated", "GroupCreated", "group_created", "GroupCreated", "GroupCreated"},  // 88
    {"DirectoryCreated", "DirectoryCreated", "directory_created", "DirectoryCreated", "DirectoryCreated"},  // 89
    {"IntProcessEnvSet", "IntProcessEnvSet", "int_process_env_set", "IntProcessEnvSet", "IntProcessEnvSet"},  // 90
    {"IntProcessEnvUnset", "IntProcessEnvUnset", "int_process_env_unset", "IntProcessEnvUnset", "IntProcessEnvUnset"},  // 91
    {"Proto", "Proto", "proto", "Event", ""},  // 92
    {"Unknown", "Unknown", "", "", ""},  // 93
}};

// The kind of an event as a number with a name.
struct EventsDiscriminants {
  std::uint8_t value = kUnknownKind;
  // Exact, case-sensitive match against the kind names ("WmiQuery" for 68).
  static std::optional<EventsDiscriminants> from_str(std::string_view text);
  std::string_view name() const { return kKinds[value].key; }
  friend bool operator==(EventsDiscriminants, EventsDiscriminants) = default;
};

}  // namespace zoral::types::events
