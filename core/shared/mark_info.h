// mark_info.h — what a mark records about its event's connection, process,
// parent process, registry value, file or user rule, and the conversions that
// build those records from the engine's shared records.
#pragma once

#include "core/shared/generic_process.h"
#include "core/shared/network.h"
#include "core/shared/registry.h"

namespace zoral::marks {

using types::GenericProcess;
using types::GenericProcessRef;
using types::is_windows;
using types::linux_process;
using types::windows_process;
using types::windows_unique_id;

namespace sz = ::zoral::serde;

struct SignatureInfo {
  std::string issuer;
  bool trusted = false;
  std::optional<std::string> program;
  std::string subject;
  static constexpr auto serde = sz::record<SignatureInfo>("SignatureInfo", "zoral::context::inner::marks",
      sz::field(&SignatureInfo::issuer, "issuer").omit_if_empty(), sz::field(&SignatureInfo::trusted, "trusted"),
      sz::field(&SignatureInfo::program, "program").omit_if_absent(),
      sz::field(&SignatureInfo::subject, "subject").omit_if_empty()).defaulted();
};

struct EventNetworkInfoDetails {
  std::optional<std::string> ip;
  std::optional<std::int64_t> port;
  std::optional<std::vector<std::string>> ptr, nbn, local_ptr;
  static constexpr auto serde = sz::record<EventNetworkInfoDetails>("EventNetworkInfoDetails", "zoral::context::inner::marks",
      sz::field(&EventNetworkInfoDetails::ip, "ip").omit_if_absent(),
      sz::field(&EventNetworkInfoDetails::port, "port").omit_if_absent(),
      sz::field(&EventNetworkInfoDetails::ptr, "ptr").omit_if_absent(),
      sz::field(&EventNetworkInfoDetails::nbn, "nbn").omit_if_absent(),
      sz::field(&EventNetworkInfoDetails::local_ptr, "local_ptr").omit_if_absent()).defaulted();
};

struct EventNetworkInfo {
  std::optional<std::string> transport_protocol, application_protocol, target;
  std::optional<EventNetworkInfoDetails> source, destination;
  std::optional<std::string> domain, payload;
  std::optional<std::int64_t> inbound;
  std::optional<std::string> address_family;
  std::optional<std::int64_t> id;
  std::optional<std::string> type_, class_, name;
  std::optional<std::vector<std::string>> domains;
#define NF(m, k) sz::field(&EventNetworkInfo::m, k).omit_if_absent()
  static constexpr auto serde = sz::record<EventNetworkInfo>("EventNetworkInfo", "zoral::context::inner::marks",
      NF(transport_protocol, "transport_protocol"), NF(application_protocol, "application_protocol"),
      NF(target, "target"), NF(source, "source"), NF(destination, "destination"), NF(domain, "domain"),
      NF(payload, "payload"), NF(inbound, "inbound"), NF(address_family, "address_family"), NF(id, "id"),
      NF(type_, "type"), NF(class_, "class"), NF(name, "name"), NF(domains, "domains")).defaulted();
#undef NF
};

struct EventRegistryInfo {
  std::string name;
  std::optional<std::string> new_name, value, value_type;
  static constexpr auto serde = sz::record<EventRegistryInfo>("EventRegistryInfo", "zoral::context::inner::marks",
      sz::field(&EventRegistryInfo::name, "name").omit_if_empty(),
      sz::field(&EventRegistryInfo::new_name, "new_name").omit_if_absent(),
      sz::field(&EventRegistryInfo::value, "value").omit_if_absent(),
      sz::field(&EventRegistryInfo::value_type, "value_type").omit_if_absent()).defaulted();
};

struct EventFilesInfo {
  std::optional<std::string> md5, sha1, sha256;
  std::optional<std::uint64_t> size;
  std::optional<std::string> name, path, new_name;
  std::optional<SignatureInfo> signature;
#define FF(m) sz::field(&EventFilesInfo::m, #m).omit_if_absent()
  static constexpr auto serde = sz::record<EventFilesInfo>("EventFilesInfo", "zoral::context::inner::marks",
      FF(md5), FF(sha1), FF(sha256), FF(size), FF(name), FF(path), FF(new_name), FF(signature)).defaulted();
#undef FF
};

struct EventProcessInfo {
  std::optional<std::string> cmd;
  std::uint64_t pid = 0;
  std::optional<std::string> name, path, md5, sha1, sha256, user;
  std::optional<SignatureInfo> signature;
#define PF(m) sz::field(&EventProcessInfo::m, #m).omit_if_absent()
  static constexpr auto serde = sz::record<EventProcessInfo>("EventProcessInfo", "zoral::context::inner::marks",
      PF(cmd), sz::field(&EventProcessInfo::pid, "pid"), PF(name), PF(path), PF(md5), PF(sha1), PF(sha256), PF(user),
      PF(signature)).defaulted();
#undef PF
};

struct EventUserRuleInfo {
  std::string event_id, title;
  std::int32_t severity = 0;
  std::string filter;
  static constexpr auto serde = sz::record<EventUserRuleInfo>("EventUserRuleInfo", "zoral::context::inner::marks",
      sz::field(&EventUserRuleInfo::event_id, "event_id").omit_if_empty(),
      sz::field(&EventUserRuleInfo::title, "title").omit_if_empty(),
      sz::field(&EventUserRuleInfo::severity, "severity"),
      sz::field(&EventUserRuleInfo::filter, "filter").omit_if_empty()).defaulted();
};

struct MarkInfoTag {
  static constexpr std::string_view kName = "MarkInfo";
  static constexpr std::string_view kNamespace = "zoral::context::inner::marks";
};
// One single-key object per variant.
using MarkInfo = sz::Tagged<MarkInfoTag, sz::Case<"network_info", EventNetworkInfo>,
                            sz::Case<"process_info", EventProcessInfo>, sz::Case<"parent_process_info", EventProcessInfo>,
                            sz::Case<"registry_info", EventRegistryInfo>, sz::Case<"files_info", EventFilesInfo>,
                            sz::Case<"user_rule_info", EventUserRuleInfo>>;

template <std::size_t I, class T>
MarkInfo mark_info(T record) {
  MarkInfo m;
  m.v.template emplace<I>(std::variant_alternative_t<I, decltype(m.v)>{std::move(record)});
  return m;
}
inline MarkInfo network_info(EventNetworkInfo r) { return mark_info<0>(std::move(r)); }
inline MarkInfo process_info(EventProcessInfo r) { return mark_info<1>(std::move(r)); }
inline MarkInfo parent_process_info(EventProcessInfo r) { return mark_info<2>(std::move(r)); }
inline MarkInfo registry_info(EventRegistryInfo r) { return mark_info<3>(std::move(r)); }
inline MarkInfo files_info(EventFilesInfo r) { return mark_info<4>(std::move(r)); }
inline MarkInfo user_rule_info(EventUserRuleInfo r) { return mark_info<5>(std::move(r)); }

// Conversions from the engine's shared records.
SignatureInfo signature_info(const types::sign::Sign& sign);
EventNetworkInfo network_info_of(const types::Connection& connection);
EventRegistryInfo registry_info_of(const types::Reg& reg);
EventFilesInfo files_info_of(const types::File& file);
// Image fields come from the process's image file when it has one. Windows
// and macOS records are read from their stored fields.
EventProcessInfo process_info_of(const GenericProcessRef& process);
inline EventProcessInfo process_info_of(const GenericProcess& process) { return process_info_of(types::refer_to(process)); }

}  // namespace zoral::marks

// Compiled once, in mark_info.cc.
namespace zoral::serde {
extern template struct Codec<marks::SignatureInfo>;
extern template struct Codec<marks::EventNetworkInfoDetails>;
extern template struct Codec<marks::EventNetworkInfo>;
extern template struct Codec<marks::EventRegistryInfo>;
extern template struct Codec<marks::EventFilesInfo>;
extern template struct Codec<marks::EventProcessInfo>;
extern template struct Codec<marks::EventUserRuleInfo>;
extern template struct Codec<marks::MarkInfo>;
}  // namespace zoral::serde
