// connection_info.h — facts about one socket from any source, their
// conversion to the endpoint connection message, and a connection as a
// process record owns it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qor/xdr/endpoint/core.pb.h"

namespace travik::state {

class AddressInfo {
 public:
  virtual ~AddressInfo() = default;
  virtual std::string Address() const = 0;
  virtual std::string Mask() const = 0;
};

class InterfaceInfo {
 public:
  virtual ~InterfaceInfo() = default;
  virtual std::vector<std::shared_ptr<const AddressInfo>> Addresses() const = 0;
  virtual std::string GetDeviceId() const = 0;
  virtual std::string GetMACAddress() const = 0;
  virtual std::string GetName() const = 0;
};

class UnknownInterfaceInfo final : public InterfaceInfo {
 public:
  std::vector<std::shared_ptr<const AddressInfo>> Addresses() const override { return {}; }
  std::string GetDeviceId() const override { return {}; }
  std::string GetMACAddress() const override { return {}; }
  std::string GetName() const override { return {}; }
};

class NetConnectionInfo {
 public:
  virtual ~NetConnectionInfo() = default;
  virtual std::string GetApplicationProto() const = 0;
  virtual std::shared_ptr<const InterfaceInfo> GetInterface() const = 0;
  virtual std::string GetLocalAddress() const = 0;
  virtual uint32_t GetLocalPort() const = 0;
  virtual std::string GetNetworkProto() const = 0;
  virtual std::string GetRemoteAddress() const = 0;
  virtual uint32_t GetRemotePort() const = 0;
  virtual std::string GetTransportProto() const = 0;
};

struct NetConnTrack {
  std::atomic<uint64_t> Packets{0};
};

// A connection held by a process record, with its packet counter.
struct OwnedNetworkConnection {
  qor::xdr::endpoint::NetworkConnection Connection;
  NetConnTrack ConnTrack;
  uint64_t Packets() const { return ConnTrack.Packets.load(); }
  uint64_t CountPacket() { return ConnTrack.Packets.fetch_add(1) + 1; }
};

qor::xdr::endpoint::NetworkConnection NewEpNetworkConnection(const NetConnectionInfo& info);
// The interface message of an interface's facts (vendor and model empty).
qor::xdr::endpoint::NetworkInterface InterfaceMessage(const InterfaceInfo& iface);

}  // namespace travik::state
