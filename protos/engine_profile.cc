#include "protos/engine_profile.h"

#include <algorithm>
#include <array>
#include <string>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

namespace zoral::protos {
namespace {

constexpr std::array<std::string_view, 15> kMaskedFields = {
    "qor.xdr.endpoint.EventData.windows_etw_dns",
    "qor.xdr.endpoint.EventData.windows_etw_cve_audit",
    "qor.xdr.endpoint.EventData.windows_etw_powershell",
    "qor.xdr.endpoint.EventData.windows_etw_wmi_activity",
    "qor.xdr.endpoint.EventData.windows_etw_defender_av_detection",
    "qor.xdr.endpoint.EventData.windows_etw_amsi",
    "qor.xdr.endpoint.EventData.windows_etw_consumer_binding",
    "qor.xdr.endpoint.heartbeat.AgentFeatures.windows",
    "qor.xdr.endpoint.linux.heartbeat.AgentModules.procmon",
    "qor.xdr.endpoint.linux.heartbeat.AgentModules.fsmon",
    "qor.xdr.endpoint.linux.heartbeat.AgentModules.netmon",
    "qor.xdr.endpoint.linux.heartbeat.AgentModules.userhooks",
    "qor.xdr.endpoint.linux.heartbeat.AgentModules.audit",
    "qor.xdr.endpoint.linux.heartbeat.AgentModules.pam",
    "qor.xdr.zoral.ProcessEventRequest.events",
};

constexpr std::array<std::string_view, 15> kMaskedMessages = {
    "qor.xdr.endpoint.windows.EtwHeader",
    "qor.xdr.endpoint.windows.EtwDns",
    "qor.xdr.endpoint.windows.EtwCveAudit",
    "qor.xdr.endpoint.windows.EtwPowershell",
    "qor.xdr.endpoint.windows.EtwWmiActivity",
    "qor.xdr.endpoint.windows.EtwDefenderAvDetection",
    "qor.xdr.endpoint.windows.EtwAmsi",
    "qor.xdr.endpoint.windows.EtwConsumerBinding",
    "qor.xdr.endpoint.windows.heartbeat.AgentFeatures",
    "qor.xdr.zoral.StartReportIdStreamingRequest",
    "qor.xdr.zoral.StartReportChunkStreamingByIdRequest",
    "qor.xdr.zoral.RemoveReportByIdRequest",
    "qor.xdr.zoral.ReportIdResponse",
    "qor.xdr.zoral.ReportChunkResponse",
    "qor.xdr.zoral.RemoveReportByIdResponse",
};

constexpr std::array<std::string_view, 8> kWellKnownTypes = {
    "google.protobuf.Struct", "google.protobuf.Value", "google.protobuf.ListValue",
    "google.protobuf.FieldMask", "google.protobuf.Empty", "google.protobuf.Duration",
    "google.protobuf.Timestamp", "google.protobuf.Any",
};

constexpr std::array<std::string_view, 9> kPackages = {
    "qor.xdr.zoral",
    "qor.xdr.endpoint",
    "qor.xdr.endpoint.heartbeat",
    "qor.xdr.endpoint.linux",
    "qor.xdr.endpoint.linux.heartbeat",
    "qor.xdr.endpoint.macos",
    "qor.xdr.endpoint.macos.heartbeat",
    "qor.xdr.endpoint.windows",
    "qor.xdr.endpoint.yara",
};

// Schema names that are keywords in the engine's record naming.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kRawNames = {{
    {"type", "r#type"},
    {"override", "r#override"},
    {"async", "r#async"},
}};

template <size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

std::span<const std::string_view> masked_fields() { return kMaskedFields; }
std::span<const std::string_view> masked_messages() { return kMaskedMessages; }
std::span<const std::string_view> registered_well_known_types() { return kWellKnownTypes; }
std::span<const std::string_view> registered_packages() { return kPackages; }

bool is_masked_field(const google::protobuf::FieldDescriptor* field) {
  return contains(kMaskedFields, field->full_name());
}

bool is_masked_message(const google::protobuf::Descriptor* message) {
  return contains(kMaskedMessages, message->full_name());
}

bool is_registered_message(const google::protobuf::Descriptor* message) {
  if (message->containing_type() != nullptr || is_masked_message(message)) return false;
  if (contains(kWellKnownTypes, message->full_name())) return true;
  return contains(kPackages, message->file()->package());
}

std::string_view record_field_name(const google::protobuf::FieldDescriptor* field) {
  if (const auto* oneof = field->real_containing_oneof()) return oneof->name();
  for (const auto& [schema, record] : kRawNames) {
    if (field->name() == schema) return record;
  }
  return field->name();
}

bool adds_path_pair(const google::protobuf::Descriptor* message) {
  if (message->options().map_entry()) return false;
  return message->full_name() != "google.protobuf.StringValue";
}

}  // namespace zoral::protos
