// config.h — the agent's configuration record. One field table gives its JSON
// keys, defaults, decoding, dumps with secrets masked and field-path access.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "edr/core/error.h"

namespace travik {

struct ModulesConfig {
  bool Detection = false;
  bool EventFilter = false;
  bool NetworkFilter = false;
  bool ProcessMonitor = false;
  bool FileSystemMonitor = false;
  bool UProbe = false;
  bool Audit = false;
  bool HeartbeatInstalledApplications = false;
  bool operator==(const ModulesConfig&) const = default;
};

// TLS client settings for the management server.
struct TlsSettings {
  std::string server_name;      // HttpHost; also the name the server certificate must carry
  std::string client_cert_pem;  // TlsClientCert as PEM
  std::string client_key_pem;   // TlsClientKey as PEM (RSA private key)
};

struct Config {
  Config();  // every default of the field table

  std::string ServerHost;
  std::string TlsClientCert;
  std::string TlsClientKey;
  std::string HttpHost;
  int64_t RequestTimeoutSec;
  std::string SignCert;
  std::string CodeSignCert;
  int64_t SignatureLength;
  std::string ConfigId;
  std::optional<ModulesConfig> Modules;
  std::string ApplianceID;  // never read from nor written to the file
  std::string ShellRelativeUrl;
  std::string ControlProtectionPassword;
  int64_t ServerPort;
  int64_t EventLogFlushTimeoutMilliseconds;
  int64_t EventSaveTimeoutMilliseconds;
  int64_t HeartbeatTimeoutMilliseconds;
  int64_t EarlyFileHashMaxSize;
  int64_t FileHashMaxSize;
  int64_t FileQuarantineMaxFileCount;
  bool Tls;
  int64_t EventCacheMaxSize;
  int64_t EventCacheFlushTimeoutMs;
  int64_t LogMaxDiskUsage;
  std::string DefaultShell;
  std::string DefaultShellFlags;
  bool Shell;
  std::string UnixSocketPath;
  int64_t LogFileMaxSize;
  int64_t KernelEventQueueNotifySize;
  bool EnableAutoUpdate;
  int64_t AutoUpdateIntervalMs;

  // Per-event switches.
  bool ProcessChDir, ProcessChRoot, ProcessExec, ProcessFork, ProcessExit, ProcessCredsChanged, ProcessPtrace,
      ProcessMmap, ProcessMprotect, ProcessEnvSet, ProcessEnvUnset;
  bool NetConnected, NetDnsQuery, NetListen;
  bool FileCreate, FileOpen, FileClose, FileWrite, FileRead, FileDelete, FileSetLink, FileTruncate, FileRename;
  bool FsMount, FsUnmount, FileChOwn, FileChMod, FileSetEa, ImageLoad, Heartbeat;
  bool UsbDeviceAdd, UsbDeviceRemove, BpfProgramLoad, BpfProgramUnload, ServiceStart, ServiceStop;
  bool UserLogin, UserLogout, UserCreate, UserDelete, GroupCreate, GroupDelete;

  // Linux event type → enabled, one entry for each of the 53 Linux types.
  std::map<int32_t, bool> GetEvents() const;
  bool EventEnabled(int32_t event_type) const;
  const std::string& Address() const { return ServerHost; }
  uint32_t Port() const { return static_cast<uint32_t>(ServerPort); }
  Result<TlsSettings> TLSConfig() const;
};

// ---- the field table ----

using ConfigMember = std::variant<std::string Config::*, int64_t Config::*, bool Config::*,
                                  std::optional<ModulesConfig> Config::*>;
using ConfigDefault = std::variant<std::monostate, std::string_view, int64_t, bool>;

struct ConfigField {
  std::string_view key;
  ConfigMember member;
  ConfigDefault default_value;  // monostate: the build-time code-signing certificate / absent
  bool secret = false;
  int32_t event_type = 0;       // per-event switches that name a Linux event type
};

const std::vector<ConfigField>& ConfigFields();

struct ModulesField {
  std::string_view key;
  bool ModulesConfig::*member;
};
const std::vector<ModulesField>& ModulesFields();

// Decodes a configuration file's bytes over the defaults. Keys match fields
// regardless of letter case; unknown keys are ignored; null keeps the default;
// a wrong JSON type or a number that does not fit refuses the whole file.
Result<Config> DecodeConfig(std::string_view json_text);

// The record as JSON in field order; secrets are masked unless asked otherwise.
nlohmann::ordered_json DumpConfig(const Config& config, bool mask_secrets = true);
inline constexpr std::string_view kMaskedSecret = "******";

// The value under a field path ("ServerHost", "Modules.Detection"), as it
// would be dumped with secrets masked; nullopt for an unknown path.
std::optional<nlohmann::ordered_json> ConfigFieldValue(const Config& config, std::string_view path);
// Every field path, in record order (Modules' members as "Modules.<name>").
std::vector<std::string> ConfigFieldPaths();

// The 38 event names that map to an event type, in their fixed order.
const std::vector<std::pair<std::string_view, int32_t>>& EventToTypeMap();
std::optional<int32_t> EventTypeByName(std::string_view name);

}  // namespace travik
