// process.h — one record of the process table: the event-model message of a
// process, its parent link, the logical process (group) it belongs to, and
// what it holds open (files and connections).
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>

#include "edr/core/error.h"
#include "edr/state/connection_info.h"
#include "edr/state/file_info.h"
#include "edr/state/process_info.h"
#include "qor/xdr/endpoint/core.pb.h"

namespace travik {
class SystemState;
}

namespace travik::state {

namespace pb = qor::xdr::endpoint;

using ProcessMark = uint64_t;
inline constexpr ProcessMark ProcessMarkNone = 0;
inline constexpr ProcessMark ProcessMarkExecuted = 1;
inline constexpr ProcessMark ProcessMarkDeleted = 2;

// The live records sharing one process UUID.
struct ProcessGroup {
  std::atomic<int64_t> Count{1};
};

// Counters the records update, shared with the state so records may outlive it.
struct StateCounters {
  std::atomic<int64_t> Tracked{0}, Executed{0}, Finalized{0};
};

class Process;

// One entry of a record's opened-files table.
class OpenedFile {
 public:
  OpenedFile(std::shared_ptr<const pb::File> file, std::shared_ptr<const pb::FileOpenOptions> options,
             std::weak_ptr<Process> owner)
      : Options(std::move(options)), endpoint_(std::move(file)), owner_(std::move(owner)) {}
  const pb::File* EndpointFile() const { return endpoint_.get(); }
  bool IsReadOnly() const;
  // Looks the file's digest up (cached or computed) and remembers it.
  std::shared_ptr<const pb::Hash> RememberHash(bool cache);
  // Whether `hash` carries other digest data than the remembered one.
  bool HashDiffers(const pb::Hash* hash) const;
  uint64_t CountWrite() { return WCounter.fetch_add(1) + 1; }
  uint64_t WritesCount() const { return WCounter.load(); }

  const std::shared_ptr<const pb::FileOpenOptions> Options;
  std::atomic<uint64_t> WCounter{0};

 private:
  std::shared_ptr<const pb::File> endpoint_;
  std::weak_ptr<Process> owner_;
  mutable std::shared_mutex hash_member_lock_;
  std::shared_ptr<const pb::Hash> hash_member_;
};

// Shared by a record and its fork copies.
struct FileTable {
  std::shared_mutex lock;
  std::map<int32_t, std::shared_ptr<OpenedFile>> files;
};

class MutableProcess;

class Process : public std::enable_shared_from_this<Process> {
 public:
  Process(pb::Process message, std::weak_ptr<SystemState> system, std::shared_ptr<StateCounters> counters);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // The message events carry. Complete before the record is shared; read only after.
  const pb::Process& EndpointProcess() const { return endpoint_; }
  pb::Process& MutableEndpoint() { return endpoint_; }  // only while building

  // The fork copy: same message, group (joined), file table; own connection map.
  std::shared_ptr<Process> Copy() const;
  // The parent link, or the table's record of the parent pid (built when missing).
  Result<std::shared_ptr<Process>> Parent() const;
  Result<std::shared_ptr<Process>> LogicalParent() const;
  ProcessMark SetMark(ProcessMark mark) {
    mark_.store(mark);
    return mark_.load();
  }
  ProcessMark GetMark() const { return mark_.load(); }
  bool HasFinished() const;
  std::string Cmdline() const;
  MutableProcess Mutate();
  std::shared_ptr<OpenedFile> LookupOpenedFile(int32_t fd) const;
  std::shared_ptr<OwnedNetworkConnection> LookupNetConnectionByPort(uint32_t port) const;
  Result<std::string> GetFdPath(int32_t fd) const;

  int32_t Pgid = 0;
  int32_t SessionId = 0;
  std::atomic<uint64_t> SelfExecId{0};

  // Wiring used by the state while it builds and links records.
  std::shared_ptr<ProcessGroup> Group() const { return group_; }
  void SetGroup(std::shared_ptr<ProcessGroup> group) { group_ = std::move(group); }
  void SetParent(std::shared_ptr<Process> parent) { parent_ = std::move(parent); }
  const std::shared_ptr<Process>& ParentLink() const { return parent_; }
  std::shared_ptr<SystemState> System() const { return system_.lock(); }
  std::filesystem::path ProcRoot() const;

 private:
  friend class MutableProcess;
  pb::Process endpoint_;
  std::weak_ptr<SystemState> system_;
  mutable std::shared_mutex net_conns_lock_;
  std::map<uint32_t, std::shared_ptr<OwnedNetworkConnection>> net_conns_;
  std::shared_ptr<FileTable> files_;
  std::atomic<ProcessMark> mark_{ProcessMarkNone};
  std::shared_ptr<ProcessGroup> group_;
  std::shared_ptr<Process> parent_;
  std::shared_ptr<StateCounters> counters_;
};

using ProcessRef = std::shared_ptr<Process>;

// The handle through which a record's tables change; a null handle does nothing.
class MutableProcess {
 public:
  explicit MutableProcess(std::shared_ptr<Process> process) : process_(std::move(process)) {}
  std::shared_ptr<OpenedFile> AddOpenedFile(int32_t fd, const FileInfo* info,
                                            std::shared_ptr<const pb::FileOpenOptions> options);
  std::shared_ptr<OpenedFile> LookupOrAddOpenedFile(int32_t fd, const FileInfo* info,
                                                    std::shared_ptr<const pb::FileOpenOptions> options);
  std::shared_ptr<OpenedFile> LookupOrAddOpenedFileDescriptor(int32_t fd,
                                                              std::shared_ptr<const pb::FileOpenOptions> options);
  std::shared_ptr<OpenedFile> DupFileDescriptor(int32_t old_fd, int32_t new_fd);
  void CloseOpenedFile(int32_t fd);
  Result<void> ReloadAllFiles();
  Result<void> ReloadMemoryMaps();
  std::shared_ptr<OwnedNetworkConnection> LookupOrAddNetworkConnection(const NetConnectionInfo& info);
  void RemoveNetworkConnection(uint32_t port);
  void RemoveNetworkConnectionIf(const std::function<bool(const OwnedNetworkConnection&)>& predicate);
  // Fills the opened-files table from a live process's descriptors.
  Result<void> ReloadAllFilesFrom(const LiveProcess& live);

 private:
  std::shared_ptr<Process> process_;
};

}  // namespace travik::state
