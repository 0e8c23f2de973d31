// core_context.h — the one record through which the agent's parts reach each
// other, and the small option and flag types that travel with it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "edr/core/config_file.h"
#include "edr/core/console.h"
#include "edr/core/host_paths.h"
#include "edr/core/ordering_pool.h"
#include "edr/core/work_pool.h"

namespace travik {

// Hash types of the event model (same numbers as its HashType enum).
enum class HashType : int32_t { kUnspecified = 0, kSha1 = 1, k256 = 2, k512 = 3, kMd5 = 4 };

// The file-hash algorithm name: "md5", "sha1", "sha256" or "sha512".
struct HashMode {
  std::string name;
  // Exact, lower-case match; anything else (also "sha256") is SHA-256.
  HashType EndpointEnum() const;
};

// Debugging switches chosen on the command line.
struct RunModeFlags {
  int64_t bits = 0;
  static constexpr int64_t kEvents = 1, kWorkPool = 2, kSystem = 4, kOrderer = 8, kBpf = 16, kAgent = 32,
                           kFilters = 64, kAll = 127;
  bool IsSet(int64_t flag) const { return (bits & flag) != 0; }
  // Logs "<name> enabled" when set.
  bool IsSetNamed(std::string_view name, int64_t flag) const;
};

struct TestModeFlags {
  int64_t bits = 0;
  static constexpr int64_t kComm = 1, kFirewall = 2, kAudit = 4, kAll = 7;
  bool TestServicesCommEnabled() const { return (bits & kComm) != 0; }
  bool TestFirewallEnabled() const { return (bits & kFirewall) != 0; }
  bool TestAuditEnabled() const { return (bits & kAudit) != 0; }
};

struct LogOptions {
  std::string LogFormat = "default";
  std::string LogLevel = "info";
  int64_t LogMaxSize = 67108864;
  uint32_t LogMaxCount = 28;
  std::string LogPath = DefaultHostPaths().log_file;
  bool LogNoStdout = false;
};

struct RunOptions {
  RunModeFlags Flags;
  uint32_t BatchSize = 0;
  uint64_t MaxDiskCacheSize = 0;  // megabytes
  // How long a sealed batch of events may stay in memory only before it is
  // written to disk, in milliseconds.
  uint64_t DiskWriteBoundMs = 1000;
  bool RecordOnly = false;
  bool CheckServers = false;
  bool DisableAutoUpdates = false;
  bool UseGrpcShell = false;
  bool CheckDuplicates = false;
  bool UseNativeDNSResolver = false;
};

struct RuntimeOptions {
  // The agent's own files where `paths` puts them; no log file of its own yet.
  explicit RuntimeOptions(const HostPaths& paths = DefaultHostPaths());
  LogOptions Log;
  bool DisableSignVerification = false;
  bool DisableAutoConfigUpdates = false;
  bool EnableProfiling = false;
  int MaxProcs;
  int MaxWorkers;
  HashMode SystemHashMode;
  std::string ConfigPath, ConfigSignPath, LogPath, WorkingDir, MachineIdPath, PluginsDir, FiltersDir;
  std::vector<std::string> ExcludePlugins;
  bool DisablePlugins = false;
  std::vector<std::string> DebugPlugins;
};

// The host state model and the management-server clients are defined by
// their own units; the context only holds them.
class SystemState;
struct ManagementClients;

struct ProgramParts {
  std::shared_ptr<travik::WorkPool> WorkPool;
  std::shared_ptr<travik::Console> Console;
};

struct PluginParts {
  std::shared_ptr<travik::WorkPool> WorkPool;
  std::shared_ptr<Pool> OrderingPool;
};

class Context {
 public:
  Context();  // the defaults (initDefault)

  using SystemStateFactory = std::function<std::shared_ptr<SystemState>(HashType)>;
  // Maps the hash mode, builds the host state model and keeps the run options.
  std::shared_ptr<SystemState> InitSystemState(const RunOptions& options, const SystemStateFactory& make);

  std::shared_ptr<SystemState> SystemStateModel;
  // Process-wide cancellation; plugins see it through their own context.
  std::stop_source Cancel;
  std::stop_token Token() const { return Cancel.get_token(); }

  std::string GetCertName() const;
  void SetCertName(std::string name);

  std::atomic<bool> NetIsolationAvailable{true};
  ProgramParts Program;
  ConfigStore Config;
  PluginParts Plugins;
  std::shared_ptr<ManagementClients> Clients() const;
  void SetClients(std::shared_ptr<ManagementClients> clients);

  RunOptions Run;
  RuntimeOptions Runtime;

 private:
  mutable std::mutex mu_;
  std::string cert_name_;
  std::shared_ptr<ManagementClients> clients_;
};

}  // namespace travik
