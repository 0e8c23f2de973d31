#include "edr/core/config.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "edr/core/code_sign.h"
#include "edr/core/host_paths.h"

namespace travik {
namespace {

using C = Config;
using sv = std::string_view;

ConfigField Text(sv key, std::string C::*m, sv def, bool secret = false) { return {key, m, def, secret, 0}; }
ConfigField Int(sv key, int64_t C::*m, int64_t def) { return {key, m, def, false, 0}; }
ConfigField Bool(sv key, bool C::*m, bool def, int32_t event_type = 0) { return {key, m, def, false, event_type}; }

bool EqualFold(sv a, sv b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

sv JsonTypeName(const nlohmann::ordered_json& v) {
  if (v.is_string()) return "string";
  if (v.is_boolean()) return "bool";
  if (v.is_number()) return "number";
  if (v.is_array()) return "array";
  if (v.is_object()) return "object";
  return "null";
}

Error TypeError(sv key, sv want, const nlohmann::ordered_json& v) {
  return Error(fmt::format("json: cannot unmarshal {} into config field {} of type {}", JsonTypeName(v), key, want));
}

Result<int64_t> ReadInt(sv key, const nlohmann::ordered_json& v) {
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return Error(fmt::format("json: number {} does not fit config field {} of type int64", u, key));
    }
    return static_cast<int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_float()) {
    return Error(fmt::format("json: cannot unmarshal number {} into config field {} of type int64", v.dump(), key));
  }
  return TypeError(key, "int64", v);
}

// Finds the entry for a JSON key: an exact match first, else one that
// differs in letter case only.
template <typename Field>
const Field* FindField(const std::vector<Field>& fields, sv key) {
  for (const Field& f : fields) {
    if (f.key == key) return &f;
  }
  for (const Field& f : fields) {
    if (EqualFold(f.key, key)) return &f;
  }
  return nullptr;
}

Result<void> DecodeModules(const nlohmann::ordered_json& v, std::optional<ModulesConfig>& out) {
  if (v.is_null()) return Ok();
  if (!v.is_object()) return TypeError("Modules", "object", v);
  if (!out) out.emplace();
  for (const auto& [key, value] : v.items()) {
    const ModulesField* f = FindField(ModulesFields(), key);
    if (!f || value.is_null()) continue;
    if (!value.is_boolean()) return TypeError(fmt::format("Modules.{}", f->key), "bool", value);
    (*out).*(f->member) = value.get<bool>();
  }
  return Ok();
}

nlohmann::ordered_json ModulesJson(const std::optional<ModulesConfig>& modules) {
  if (!modules) return nullptr;
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const ModulesField& f : ModulesFields()) out[std::string(f.key)] = (*modules).*(f.member);
  return out;
}

nlohmann::ordered_json FieldJson(const Config& c, const ConfigField& f, bool mask_secrets) {
  return std::visit(
      [&](auto member) -> nlohmann::ordered_json {
        using M = decltype(member);
        if constexpr (std::is_same_v<M, std::optional<ModulesConfig> Config::*>) {
          return ModulesJson(c.*member);
        } else if constexpr (std::is_same_v<M, std::string Config::*>) {
          const std::string& v = c.*member;
          if (f.secret && mask_secrets && !v.empty()) return std::string(kMaskedSecret);
          return v;
        } else {
          return c.*member;
        }
      },
      f.member);
}

}  // namespace

const std::vector<ConfigField>& ConfigFields() {
  static const std::vector<ConfigField> fields = {
      Text("ServerHost", &C::ServerHost, ""),
      Text("TlsClientCert", &C::TlsClientCert, ""),
      Text("TlsClientKey", &C::TlsClientKey, "", /*secret=*/true),
      Text("HttpHost", &C::HttpHost, ""),
      Int("RequestTimeout", &C::RequestTimeoutSec, 3600),
      Text("SignCert", &C::SignCert, ""),
      {"CodeSignCert", &C::CodeSignCert, std::monostate{}, false, 0},
      Int("SignatureLength", &C::SignatureLength, 1024),
      Text("ConfigId", &C::ConfigId, ""),
      {"Modules", &C::Modules, std::monostate{}, false, 0},
      Text("ShellRelativeUrl", &C::ShellRelativeUrl, "/zubrin/shell"),
      Text("ControlProtectionPassword", &C::ControlProtectionPassword, "", /*secret=*/true),
      Int("ServerPort", &C::ServerPort, 443),
      Int("EventLogFlushTimeoutMilliseconds", &C::EventLogFlushTimeoutMilliseconds, 60000),
      Int("EventSaveTimeoutMilliseconds", &C::EventSaveTimeoutMilliseconds, 60000),
      Int("HeartbeatTimeoutMilliseconds", &C::HeartbeatTimeoutMilliseconds, 300000),
      Int("EarlyFileHashMaxSize", &C::EarlyFileHashMaxSize, 20971520),
      Int("FileHashMaxSize", &C::FileHashMaxSize, 2147483648),
      Int("FileQuarantineMaxFileCount", &C::FileQuarantineMaxFileCount, 1),
      Bool("Tls", &C::Tls, true),
      Int("EventCacheMaxSize", &C::EventCacheMaxSize, 2147483648),
      Int("EventCacheFlushTimeoutMs", &C::EventCacheFlushTimeoutMs, 10000000000),
      Int("LogMaxDiskUsage", &C::LogMaxDiskUsage, 524288000),
      Text("DefaultShell", &C::DefaultShell, DefaultHostPaths().default_shell.native()),
      Text("DefaultShellFlags", &C::DefaultShellFlags, "--noprofile --norc"),
      Bool("Shell", &C::Shell, false),
      Text("UnixSocketPath", &C::UnixSocketPath, DefaultHostPaths().config_unix_socket.native()),
      Int("LogFileMaxSize", &C::LogFileMaxSize, 4194304),
      Int("KernelEventQueueNotifySize", &C::KernelEventQueueNotifySize, 20),
      Bool("EnableAutoUpdate", &C::EnableAutoUpdate, true),
      Int("AutoUpdateIntervalMs", &C::AutoUpdateIntervalMs, 180000),
      // Per-event switches; 0 marks a switch that names no event type.
      Bool("ProcessChDir", &C::ProcessChDir, true, 10208),
      Bool("ProcessChRoot", &C::ProcessChRoot, true, 10209),
      Bool("ProcessExec", &C::ProcessExec, true, 10200),
      Bool("ProcessFork", &C::ProcessFork, true),
      Bool("ProcessExit", &C::ProcessExit, true, 10201),
      Bool("ProcessCredsChanged", &C::ProcessCredsChanged, true, 10202),
      Bool("ProcessPtrace", &C::ProcessPtrace, true, 10203),
      Bool("ProcessMmap", &C::ProcessMmap, true, 10204),
      Bool("ProcessMprotect", &C::ProcessMprotect, true, 10205),
      Bool("ProcessEnvSet", &C::ProcessEnvSet, true, 10206),
      Bool("ProcessEnvUnset", &C::ProcessEnvUnset, true, 10207),
      Bool("NetConnected", &C::NetConnected, true, 10300),
      Bool("NetDnsQuery", &C::NetDnsQuery, true, 10302),
      Bool("NetListen", &C::NetListen, true, 10301),
      Bool("FileCreate", &C::FileCreate, true, 10107),
      Bool("FileOpen", &C::FileOpen, true, 10100),
      Bool("FileClose", &C::FileClose, true, 10101),
      Bool("FileWrite", &C::FileWrite, true, 10102),
      Bool("FileRead", &C::FileRead, false, 10103),
      Bool("FileDelete", &C::FileDelete, true, 10106),
      Bool("FileSetLink", &C::FileSetLink, true, 10109),
      Bool("FileTruncate", &C::FileTruncate, true),
      Bool("FileRename", &C::FileRename, true, 10108),
      Bool("FsMount", &C::FsMount, true, 10110),
      Bool("FsUnmount", &C::FsUnmount, true, 10111),
      Bool("FileChOwn", &C::FileChOwn, true, 10104),
      Bool("FileChMod", &C::FileChMod, true, 10105),
      Bool("FileSetEa", &C::FileSetEa, true),
      Bool("ImageLoad", &C::ImageLoad, true, 10112),
      Bool("Heartbeat", &C::Heartbeat, true),
      Bool("UsbDeviceAdd", &C::UsbDeviceAdd, true, 10400),
      Bool("UsbDeviceRemove", &C::UsbDeviceRemove, true, 10401),
      Bool("BpfProgramLoad", &C::BpfProgramLoad, true, 12000),
      Bool("BpfProgramUnload", &C::BpfProgramUnload, true, 12001),
      Bool("ServiceStart", &C::ServiceStart, true, 10700),
      Bool("ServiceStop", &C::ServiceStop, true, 10701),
      Bool("UserLogin", &C::UserLogin, true, 10503),
      Bool("UserLogout", &C::UserLogout, true, 10504),
      Bool("UserCreate", &C::UserCreate, true, 10505),
      Bool("UserDelete", &C::UserDelete, true, 10506),
      Bool("GroupCreate", &C::GroupCreate, true, 10602),
      Bool("GroupDelete", &C::GroupDelete, true, 10603),
  };
  return fields;
}

const std::vector<ModulesField>& ModulesFields() {
  using M = ModulesConfig;
  static const std::vector<ModulesField> fields = {
      {"Detection", &M::Detection},       {"EventFilter", &M::EventFilter},
      {"NetworkFilter", &M::NetworkFilter}, {"ProcessMonitor", &M::ProcessMonitor},
      {"FileSystemMonitor", &M::FileSystemMonitor}, {"UProbe", &M::UProbe},
      {"Audit", &M::Audit},               {"HeartbeatInstalledApplications", &M::HeartbeatInstalledApplications},
  };
  return fields;
}

Config::Config() {
  for (const ConfigField& f : ConfigFields()) {
    std::visit(
        [&](auto member) {
          using M = decltype(member);
          if constexpr (std::is_same_v<M, std::optional<ModulesConfig> Config::*>) {
            (this->*member).reset();
          } else if constexpr (std::is_same_v<M, std::string Config::*>) {
            if (auto* text = std::get_if<std::string_view>(&f.default_value)) {
              this->*member = std::string(*text);
            } else {
              this->*member = BuildCodeSignCert();
            }
          } else if constexpr (std::is_same_v<M, int64_t Config::*>) {
            this->*member = std::get<int64_t>(f.default_value);
          } else {
            this->*member = std::get<bool>(f.default_value);
          }
        },
        f.member);
  }
  ApplianceID.clear();
}

Result<Config> DecodeConfig(std::string_view json_text) {
  nlohmann::ordered_json doc;
  try {
    doc = nlohmann::ordered_json::parse(json_text.begin(), json_text.end());
  } catch (const nlohmann::json::parse_error& e) {
    return Error(fmt::format("invalid configuration JSON: {}", e.what()));
  }
  Config config;
  if (doc.is_null()) return config;
  if (!doc.is_object()) return Error(fmt::format("json: cannot unmarshal {} into the configuration", JsonTypeName(doc)));
  for (const auto& [key, value] : doc.items()) {
    const ConfigField* f = FindField(ConfigFields(), key);
    if (!f || value.is_null()) continue;
    Result<void> r = std::visit(
        [&](auto member) -> Result<void> {
          using M = decltype(member);
          if constexpr (std::is_same_v<M, std::optional<ModulesConfig> Config::*>) {
            return DecodeModules(value, config.*member);
          } else if constexpr (std::is_same_v<M, std::string Config::*>) {
            if (!value.is_string()) return TypeError(f->key, "string", value);
            config.*member = value.get<std::string>();
            return Ok();
          } else if constexpr (std::is_same_v<M, int64_t Config::*>) {
            auto n = ReadInt(f->key, value);
            if (!n) return n.error();
            config.*member = *n;
            return Ok();
          } else {
            if (!value.is_boolean()) return TypeError(f->key, "bool", value);
            config.*member = value.get<bool>();
            return Ok();
          }
        },
        f->member);
    if (!r) return r.error();
  }
  return config;
}

nlohmann::ordered_json DumpConfig(const Config& config, bool mask_secrets) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const ConfigField& f : ConfigFields()) out[std::string(f.key)] = FieldJson(config, f, mask_secrets);
  return out;
}

std::optional<nlohmann::ordered_json> ConfigFieldValue(const Config& config, std::string_view path) {
  std::string_view head = path;
  std::string_view rest;
  if (size_t dot = path.find('.'); dot != std::string_view::npos) {
    head = path.substr(0, dot);
    rest = path.substr(dot + 1);
  }
  for (const ConfigField& f : ConfigFields()) {
    if (f.key != head) continue;
    nlohmann::ordered_json value = FieldJson(config, f, /*mask_secrets=*/true);
    if (rest.empty()) return value;
    if (!std::holds_alternative<std::optional<ModulesConfig> Config::*>(f.member)) return std::nullopt;
    for (const ModulesField& m : ModulesFields()) {
      if (m.key == rest) return value.is_null() ? nlohmann::ordered_json(nullptr) : value[std::string(rest)];
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::vector<std::string> ConfigFieldPaths() {
  std::vector<std::string> out;
  for (const ConfigField& f : ConfigFields()) {
    out.emplace_back(f.key);
    if (std::holds_alternative<std::optional<ModulesConfig> Config::*>(f.member)) {
      for (const ModulesField& m : ModulesFields()) out.push_back(fmt::format("{}.{}", f.key, m.key));
    }
  }
  return out;
}

std::map<int32_t, bool> Config::GetEvents() const {
  std::map<int32_t, bool> events;
  for (int32_t type : {0, 10000, 10001, 10002, 10003, 10004, 10005}) events[type] = true;
  events[10210] = false;  // forks are never reported
  for (int32_t type : {10500, 10501, 10502, 10601, 10800, 10900, 11000}) events[type] = true;
  for (const ConfigField& f : ConfigFields()) {
    if (f.event_type != 0) events[f.event_type] = this->*std::get<bool Config::*>(f.member);
  }
  return events;
}

bool Config::EventEnabled(int32_t event_type) const {
  auto events = GetEvents();
  auto it = events.find(event_type);
  return it != events.end() && it->second;
}

Result<TlsSettings> Config::TLSConfig() const {
  TlsSettings tls;
  tls.server_name = HttpHost;
  auto cert = AsPemValue(TlsClientCert, PemKind::kCertificate);
  if (!cert) return cert.error().Wrap("client certificate");
  auto key = AsPemValue(TlsClientKey, PemKind::kRsaPrivateKey);
  if (!key) return key.error().Wrap("client key");
  tls.client_cert_pem = std::move(*cert);
  tls.client_key_pem = std::move(*key);
  return tls;
}

const std::vector<std::pair<std::string_view, int32_t>>& EventToTypeMap() {
  static const std::vector<std::pair<std::string_view, int32_t>> table = [] {
    constexpr std::string_view names[] = {
        "FileOpen",     "FileClose",       "FileWrite",     "FileRead",        "FileChOwn",           "FileChMod",
        "FileDelete",   "FileCreate",      "FileRename",    "FileSetLink",     "FsMount",             "FsUnmount",
        "ImageLoad",    "ProcessExec",     "ProcessExit",   "ProcessCredsChanged", "ProcessPtrace",   "ProcessMmap",
        "ProcessMprotect", "ProcessChDir", "ProcessChRoot", "ProcessEnvSet",   "ProcessEnvUnset",     "NetConnected",
        "NetListen",    "NetDnsQuery",     "UserLogin",     "UserLogout",      "UserCreate",          "UserDelete",
        "GroupCreate",  "GroupDelete",     "ServiceStart",  "ServiceStop",     "BpfProgramLoad",      "BpfProgramUnload",
        "UsbDeviceAdd", "UsbDeviceRemove"};
    std::vector<std::pair<std::string_view, int32_t>> out;
    for (std::string_view name : names) {
      for (const ConfigField& f : ConfigFields()) {
        if (f.key == name) out.emplace_back(name, f.event_type);
      }
    }
    return out;
  }();
  return table;
}

std::optional<int32_t> EventTypeByName(std::string_view name) {
  for (const auto& [n, type] : EventToTypeMap()) {
    if (n == name) return type;
  }
  return std::nullopt;
}

}  // namespace travik
