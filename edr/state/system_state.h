// system_state.h — the agent's live model of the host: the process table
// and the caches of files and digests, users and groups, sockets, host facts,
// package managers and containers. Every sensor enriches its events from it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "edr/core/debuggable.h"
#include "edr/core/error.h"
#include "edr/core/host_paths.h"
#include "edr/state/connection_info.h"
#include "edr/state/file_info.h"
#include "edr/state/lru_cache.h"
#include "edr/state/mount_table.h"
#include "edr/state/packages.h"
#include "edr/state/proc_fs.h"
#include "edr/state/process.h"
#include "edr/state/process_info.h"
#include "edr/state/socket_table.h"
#include "qor/xdr/endpoint/core.pb.h"
#include "qor/xdr/endpoint/endpoint.pb.h"
#include "qor/xdr/endpoint/heartbeat.pb.h"
#include "qor/xdr/endpoint/linux/linux.pb.h"

namespace travik {

namespace state {
class DockerClient;

// Bits of the lookups' options.
using GetOption = int32_t;
inline constexpr GetOption OptionCreate = 2;
inline constexpr GetOption OptionReplace = 4;
inline constexpr GetOption OptionRefresh = 8;
inline constexpr GetOption OptionUpdateExecId = 32;
inline constexpr GetOption OptionKeepParent = 64;
inline constexpr GetOption OptionKeepIdentity = 128;

// Where the model reads the host, and its limits; the defaults are the agent's.
struct StateOptions {
  HostPaths paths;
  std::string boot_id;  // empty: the agent's boot id
  std::chrono::milliseconds removal_delay{3000};  // exit to removal from the table
  size_t table_size = 8192;
};

struct ExecEventArgs {
  qor::xdr::endpoint::ProcessExec ExecEvent;
  qor::xdr::endpoint::Process Parent;
};

// Facts of the hardware inventory.
struct CpuPackage {
  std::string model_name;
  int32_t cores = 0;
  int32_t threads = 0;
};
struct HardwareInventory {
  std::string vendor, product, serial, uuid;
  uint64_t total_memory = 0;
  std::vector<CpuPackage> cpus;
};
Result<HardwareInventory> ReadHardwareInventory(const HostPaths& paths);

const Error& ErrUserNotFound();
const Error& ErrConnectionNotFound();
const Error& ErrIncompleteConnectionFound();
}  // namespace state

class SystemState : public Debuggable, public std::enable_shared_from_this<SystemState> {
 public:
  using ProcessRef = state::ProcessRef;
  using GetOption = state::GetOption;
  template <typename T>
  using Msg = std::shared_ptr<const T>;

  SystemState(qor::xdr::endpoint::HashType hash_type, state::StateOptions options);
  ~SystemState();

  const HostPaths& Paths() const { return options_.paths; }
  const state::ProcFs& Proc() const { return proc_; }
  qor::xdr::endpoint::HashType ImageHashType() const { return image_hash_type_; }

  // Process table.
  ProcessRef GetProcess(const state::ProcessInfo& info, GetOption options);
  Result<ProcessRef> GetProcessByPid(int32_t pid, GetOption options);
  ProcessRef GetProcessFromPid(int32_t pid, GetOption options);
  ProcessRef CloneProcess(int32_t child_pid, const ProcessRef& parent);
  ProcessRef MutateOnExec(const ProcessRef& base, const state::ProcessInfo& info);
  void DeleteProcessByPid(int32_t pid);
  Result<void> DeleteProcessByPidSync(int32_t pid);
  Result<void> ReloadProcesses();
  Result<void> ReloadMounts();
  // Re-reads the mount table, keeping the volume cache.
  Result<void> RefreshMountTable() { return mounts_.Refresh(); }
  void Reload();
  size_t ProcessCount() const;
  int64_t Tracked() const { return counters_->Tracked.load(); }
  int64_t Executed() const { return counters_->Executed.load(); }
  int64_t Finalized() const { return counters_->Finalized.load(); }
  // Name-based UUID of boot id, pid, start second and exec id.
  std::string GenerateProcessUuid(const state::ProcessInfo& info) const;
  std::vector<state::ExecEventArgs> GetProcessTreeEvents();

  // Namespaces and containers.
  qor::xdr::endpoint::linux::Namespaces GetRootNamespaces();
  static qor::xdr::endpoint::linux::NamespacesDiff NsDiff(const qor::xdr::endpoint::linux::Namespaces* a,
                                                          const qor::xdr::endpoint::linux::Namespaces* b);
  bool MaybeContained(const qor::xdr::endpoint::Process& message);
  void InitPlatformProcessData(qor::xdr::endpoint::Process* message, const state::ProcessInfo& info);
  void CheckAndFillEpProcessContainer(const ProcessRef& record);
  void SetDockerClient(std::shared_ptr<state::DockerClient> client);

  // Files and digests.
  std::shared_ptr<qor::xdr::endpoint::File> GetFile(const state::FileInfo* info);
  std::shared_ptr<qor::xdr::endpoint::File> GetFileByPath(const std::string& path);
  std::shared_ptr<qor::xdr::endpoint::Image> GetImage(const state::FileInfo& info);
  std::shared_ptr<qor::xdr::endpoint::Image> GetImageByPath(const std::string& path);
  Msg<qor::xdr::endpoint::Volume> GetFileVolume(const std::string& path);
  Msg<qor::xdr::endpoint::Hash> CalculateFileHashFromFd(const std::string& path, int fd);
  Msg<qor::xdr::endpoint::Hash> LookupFileHash(const std::string& path) const;
  void CacheFileHash(const std::string& path, Msg<qor::xdr::endpoint::Hash> hash);
  Msg<qor::xdr::endpoint::Hash> GetFileHash(const std::string& path, bool cache);

  // Users and groups.
  std::vector<Msg<qor::xdr::endpoint::User>> GetUsers(GetOption options);
  Result<Msg<qor::xdr::endpoint::User>> GetUserByName(const std::string& name, GetOption options);
  Result<Msg<qor::xdr::endpoint::User>> GetUser(int32_t id, GetOption options);
  Msg<qor::xdr::endpoint::Group> GetGroup(int32_t id);

  // Sockets and adapters.
  struct OwnedConnection {
    ProcessRef process;
    std::shared_ptr<state::OwnedNetworkConnection> connection;
  };
  Result<OwnedConnection> LookupOrAddConnection(const state::NetConnectionInfo& info);
  Result<OwnedConnection> LookupExistingConnectionByPort(uint32_t port);
  std::vector<qor::xdr::endpoint::NetworkConnection> GetAllNetworkConnections(GetOption options);
  std::vector<qor::xdr::endpoint::NetworkInterface> GetAllNetworkInterfaces();
  int64_t ConnStatCacheMisses() const { return conn_stat_cache_misses_.load(); }
  int64_t ConnStatCacheHits() const { return conn_stat_cache_hits_.load(); }

  // Host facts.
  qor::xdr::endpoint::heartbeat::OperationSystem GetOSInfo();
  Result<void> UpdateHardwareInfo();
  std::shared_ptr<qor::xdr::endpoint::heartbeat::Hardware> GetHardwareInfo(GetOption options);
  qor::xdr::endpoint::heartbeat::System GetSystemInfo(GetOption options);
  std::string GetHostName() const;
  std::chrono::system_clock::time_point GetBootTime() const;
  std::chrono::seconds GetUptime() const;
  std::vector<std::string> GetPackageManagers(GetOption options);
  std::vector<state::Package> GetSystemInstalledPackages(GetOption options) const { (void)options; return {}; }

 private:
  friend ProcessRef NewProcess(SystemState& state, const state::ProcessInfo& info);
  friend class state::Process;
  using Table = state::LruCache<int32_t, ProcessRef>;

  qor::xdr::endpoint::Process NewEpProcess(const state::ProcessInfo& info);
  Result<OwnedConnection> LookupAtConns(const std::vector<state::SocketRecord>& snapshot,
                                        const state::NetConnectionInfo& info, uint32_t port);
  void RemovalLoop(std::stop_token stop);
  void ScheduleRemoval(int32_t pid);

  state::StateOptions options_;
  state::ProcFs proc_;
  std::string boot_id_;

  std::shared_mutex root_ns_cache_lock_;
  std::optional<qor::xdr::endpoint::linux::Namespaces> root_ns_cache_;

  std::unique_ptr<Table> processes_;
  std::shared_ptr<state::StateCounters> counters_ = std::make_shared<state::StateCounters>();
  mutable std::shared_mutex processes_lock_;
  qor::xdr::endpoint::HashType image_hash_type_;

  std::shared_mutex users_lock_;
  std::map<int32_t, Msg<qor::xdr::endpoint::User>> users_;
  std::shared_mutex groups_lock_;
  std::map<int32_t, Msg<qor::xdr::endpoint::Group>> groups_;
  std::shared_mutex volume_cache_lock_;
  std::map<std::string, Msg<qor::xdr::endpoint::Volume>> volume_cache_;
  mutable std::shared_mutex file_cache_lock_;
  std::map<std::string, Msg<qor::xdr::endpoint::Hash>> file_hash_cache_;
  state::MountTable mounts_;

  std::shared_mutex conn_stat_cache_lock_;
  std::vector<state::SocketRecord> conn_stat_cache_;
  std::atomic<int64_t> conn_stat_cache_misses_{0}, conn_stat_cache_hits_{0};

  std::shared_mutex host_info_cache_lock_;
  std::optional<state::HardwareInventory> host_info_cache_;
  std::optional<std::vector<qor::xdr::endpoint::NetworkInterface>> network_interfaces_;
  std::shared_mutex package_managers_cache_lock_;
  std::optional<std::vector<std::shared_ptr<state::PackageManager>>> package_managers_cache_;

  std::shared_mutex docker_lock_;
  std::shared_ptr<state::DockerClient> docker_client_;

  // Delayed removals of exited processes, served by one thread.
  std::mutex removal_mu_;
  std::condition_variable_any removal_cv_;
  std::deque<std::pair<std::chrono::steady_clock::time_point, int32_t>> removals_;
  std::jthread removal_thread_;
};

// Builds a record from process information (not yet in the table).
state::ProcessRef NewProcess(SystemState& state, const state::ProcessInfo& info);
std::shared_ptr<SystemState> NewSystemState(qor::xdr::endpoint::HashType hash_type,
                                            state::StateOptions options = {});

namespace state {
using State = SystemState;
}  // namespace state

}  // namespace travik
