// start_figures.h — figures the agent works out once at start: the size of
// the in-memory flush queue and the management channel's state as reported.
#pragma once

#include <grpc/grpc.h>
#include <grpcpp/grpcpp.h>

#include <cstdint>
#include <filesystem>

#include "edr/core/error.h"
#include "ipc.pb.h"

namespace travik {

// "MemFree" of <proc>/meminfo, in bytes.
Result<uint64_t> MemFreeBytes(const std::filesystem::path& proc);

struct FlushReservation {
  uint64_t bytesPerBatch = 0;
  uint64_t batches = 0;
  uint64_t capacity = 0;  // batches the in-memory flush queue may hold
};
// A tenth of the free memory at 10 KiB per event, plus 10 batches of slack.
// A batch size of 0 counts as 1.
FlushReservation ReserveFlushQueue(uint64_t mem_free_bytes, uint64_t batch_size);

// Idle counts as connected: the channel connects when it is first used.
proto::ConnectionState ConnectionStatusOf(grpc_connectivity_state state);

}  // namespace travik
