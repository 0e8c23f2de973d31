// socket_table.h — the host's socket table (from /proc/net, owners from the
// processes' descriptors) and the connection facts of one of its rows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "edr/core/error.h"
#include "edr/state/connection_info.h"

namespace travik::state {

struct SocketAddr {
  std::string ip;
  uint32_t port = 0;
};

struct SocketRecord {
  uint32_t fd = 0;
  uint32_t family = 0;  // 2 IPv4, 10 IPv6, 1 unix
  uint32_t type = 0;    // 1 stream, 2 datagram, 5 sequenced packet
  SocketAddr laddr, raddr;
  std::string status;
  std::vector<int32_t> uids;
  int32_t pid = 0;
};

// Every socket of tcp, tcp6, udp, udp6 and unix, with its owner when found.
Result<std::vector<SocketRecord>> ReadSocketTable(const std::filesystem::path& proc);

// Service names by port, read from a services database (e.g. /etc/services).
std::string ServiceName(const std::filesystem::path& services, std::string_view transport, uint32_t port);

class PsNetInfoAdapter final : public NetConnectionInfo {
 public:
  PsNetInfoAdapter(SocketRecord record, std::filesystem::path services)
      : record_(std::move(record)), services_(std::move(services)) {}
  std::string GetApplicationProto() const override;
  std::shared_ptr<const InterfaceInfo> GetInterface() const override;
  std::string GetLocalAddress() const override { return record_.laddr.ip; }
  uint32_t GetLocalPort() const override { return record_.laddr.port; }
  std::string GetNetworkProto() const override;
  std::string GetRemoteAddress() const override { return record_.raddr.ip; }
  uint32_t GetRemotePort() const override { return record_.raddr.port; }
  std::string GetTransportProto() const override;
  std::string String() const;  // the record as JSON

 private:
  SocketRecord record_;
  std::filesystem::path services_;
};

}  // namespace travik::state
