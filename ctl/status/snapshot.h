// snapshot.h — the agent's state as the status commands show it: the
// agent's own answer on the control socket joined with what the tool measures
// of the agent's process under /proc (CPU, memory, descriptors, the network
// counters of its namespace, the netfilter queues).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ctl/common/ctl_env.h"
#include "ipc.pb.h"

namespace travik::ctl {

struct edrSystemMetrics {
  double CPUUsagePercents = 0;
  double MemUsagePercents = 0;
  int32_t OpenFds = 0;
  uint64_t MemRSS = 0;
  uint64_t MemVirt = 0;
};

struct edrNetIfaceStats {
  uint64_t BytesSent = 0;
  uint64_t BytesReceived = 0;
};

// The first eight columns of one netfilter-queue statistics line, as text.
struct nfqLayout {
  std::string QueueNum, PeerPortID, QueueTotal, CopyMode, CopyRange, QueueDropped, UserDropped, IDSequence;
};

struct edrNetMetrics : edrNetIfaceStats {  // the totals over all interfaces
  std::map<std::string, edrNetIfaceStats> NetDevStats;
  std::optional<std::vector<nfqLayout>> NetFilterQueues;  // absent when none were read
};

struct edrMetrics {
  std::optional<edrSystemMetrics> SystemInfo;
  std::optional<edrNetMetrics> NetInfo;
};

struct edrStatus {
  bool Active = false;
  std::optional<proto::StatusCommandResult> Status;
  std::optional<edrMetrics> Metrics;
};

// A failed status call gives an inactive snapshot; nothing is logged then.
edrStatus getEdrStatus(CtlServiceClient& client, Deadline deadline, const std::filesystem::path& proc);
// Each step that fails logs its line in red and leaves its figures at 0.
void collectSystemMetrics(edrMetrics& metrics, uint32_t pid, const std::filesystem::path& proc);
void collectNetMetrics(edrMetrics& metrics, uint32_t pid, const std::filesystem::path& proc);

}  // namespace travik::ctl
