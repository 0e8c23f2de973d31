// start_figures.cc — meminfo, the flush-queue reservation, channel states.
#include "edr/service/start_figures.h"

#include <cerrno>
#include <fstream>
#include <string>

namespace travik {

Result<uint64_t> MemFreeBytes(const std::filesystem::path& proc) {
  std::ifstream in(proc / "meminfo");
  if (!in) return ErrnoError("open " + (proc / "meminfo").string(), errno);
  std::string key;
  uint64_t kb = 0;
  std::string unit;
  while (in >> key >> kb) {
    std::getline(in, unit);
    if (key == "MemFree:") return kb * 1024;
  }
  return Error("MemFree not found in meminfo");
}

FlushReservation ReserveFlushQueue(uint64_t mem_free_bytes, uint64_t batch_size) {
  FlushReservation r;
  r.bytesPerBatch = 10240 * std::max<uint64_t>(batch_size, 1);
  r.batches = static_cast<uint64_t>(static_cast<double>(mem_free_bytes) * 0.1) / r.bytesPerBatch;
  r.capacity = r.batches + 10;
  return r;
}

proto::ConnectionState ConnectionStatusOf(grpc_connectivity_state state) {
  switch (state) {
    case GRPC_CHANNEL_IDLE:
    case GRPC_CHANNEL_READY: return proto::CONNECTED;
    case GRPC_CHANNEL_TRANSIENT_FAILURE:
    case GRPC_CHANNEL_SHUTDOWN: return proto::DISCONNECTED;
    default: return proto::CONNECTING;
  }
}

}  // namespace travik
