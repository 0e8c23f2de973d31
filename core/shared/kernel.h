// kernel.h — named kernel event and mutex objects, and the threat category an
// antivirus product reports.
#pragma once

#include "core/shared/file.h"

namespace zoral::types {

// KernelEvent and Mutex share one layout under two names.
template <class Name>
struct NamedObject {
  std::string event_id;
  std::string name;
  static constexpr auto serde = sz::record<NamedObject>(Name::kName, "zoral::types",
      sz::field(&NamedObject::event_id, "event_id").omit_if_empty(),
      sz::field(&NamedObject::name, "name").omit_if_empty()).defaulted();
};
struct KernelEventName { static constexpr std::string_view kName = "KernelEvent"; };
struct MutexName { static constexpr std::string_view kName = "Mutex"; };
using KernelEvent = NamedObject<KernelEventName>;
using Mutex = NamedObject<MutexName>;

enum class AVCategoryID : std::uint64_t {
  Invalid = 0, Adware, Spyware, Passwordstealer, Trojandownloader, Worm, Backdoor, Remoteaccesstrojan, Trojan,
  Emailflooder, Keylogger, Dialer, Monitoringsoftware, Browsermodifier, Cookie, Browserplugin, Aolexploit, Nuker,
  Securitydisabler, Jokeprogram, Hostileactivexcontrol, Softwarebundler, Stealthnotifier, Settingsmodifier, Toolbar,
  Remotecontrolsoftware, Trojanftp, Potentialunwantedsoftware, Icqexploit, Trojantelnet, Filesharingprogram,
  MalwareCreationTool, RemoteControlSoftware, Tool, TrojanDenialofservice,
  TrojanDropper = 36, TrojanMassmailer, TrojanMonitoringsoftware, TrojanProxyserver, Virus,
  Known = 42, Unknown, Spp, Behavior, Vulnerability, Policy,
  NoneType = 9999,
};

}  // namespace zoral::types

namespace zoral::serde {

template <>
struct EnumTraits<types::AVCategoryID> {
  static constexpr std::string_view kName = "AVCategoryID", kNamespace = "zoral::types";
  static constexpr std::uint64_t kCodes[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                              16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
                                              32, 33, 34, 36, 37, 38, 39, 40, 42, 43, 44, 45, 46, 47, 9999};
  static constexpr std::string_view kVariants[] = {
      "Invalid", "Adware", "Spyware", "Passwordstealer", "Trojandownloader", "Worm", "Backdoor", "Remoteaccesstrojan",
      "Trojan", "Emailflooder", "Keylogger", "Dialer", "Monitoringsoftware", "Browsermodifier", "Cookie",
      "Browserplugin", "Aolexploit", "Nuker", "Securitydisabler", "Jokeprogram", "Hostileactivexcontrol",
      "Softwarebundler", "Stealthnotifier", "Settingsmodifier", "Toolbar", "Remotecontrolsoftware", "Trojanftp",
      "Potentialunwantedsoftware", "Icqexploit", "Trojantelnet", "Filesharingprogram", "MalwareCreationTool",
      "RemoteControlSoftware", "Tool", "TrojanDenialofservice", "TrojanDropper", "TrojanMassmailer",
      "TrojanMonitoringsoftware", "TrojanProxyserver", "Virus", "Known", "Unknown", "Spp", "Behavior", "Vulnerability",
      "Policy", "NoneType"};
  static constexpr std::string_view kSchemaNames[] = {
      "INVALID", "ADWARE", "SPYWARE", "PASSWORDSTEALER", "TROJANDOWNLOADER", "WORM", "BACKDOOR", "REMOTEACCESSTROJAN",
      "TROJAN", "EMAILFLOODER", "KEYLOGGER", "DIALER", "MONITORINGSOFTWARE", "BROWSERMODIFIER", "COOKIE",
      "BROWSERPLUGIN", "AOLEXPLOIT", "NUKER", "SECURITYDISABLER", "JOKEPROGRAM", "HOSTILEACTIVEXCONTROL",
      "SOFTWAREBUNDLER", "STEALTHNOTIFIER", "SETTINGSMODIFIER", "TOOLBAR", "REMOTECONTROLSOFTWARE", "TROJANFTP",
      "POTENTIALUNWANTEDSOFTWARE", "ICQEXPLOIT", "TROJANTELNET", "FILESHARINGPROGRAM", "MALWARE_CREATION_TOOL",
      "REMOTE_CONTROL_SOFTWARE", "TOOL", "TROJAN_DENIALOFSERVICE", "TROJAN_DROPPER", "TROJAN_MASSMAILER",
      "TROJAN_MONITORINGSOFTWARE", "TROJAN_PROXYSERVER", "VIRUS", "KNOWN", "UNKNOWN", "SPP", "BEHAVIOR",
      "VULNERABILITY", "POLICY", "NONE_TYPE"};
};

}  // namespace zoral::serde

// Compiled once, in kernel.cc.
namespace zoral::serde {
extern template struct Codec<types::KernelEvent>;
extern template struct Codec<types::Mutex>;
}  // namespace zoral::serde
