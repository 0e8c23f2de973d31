// Sockets and adapters of the host state model.
#include <ifaddrs.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <arpa/inet.h>

#include <fmt/format.h>

#include "edr/core/log.h"
#include "edr/core/utf8_text.h"
#include "edr/state/system_state.h"

namespace travik {
namespace pb = qor::xdr::endpoint;

const Error& state::ErrConnectionNotFound() {
  static const Error err("Connection not found");
  return err;
}
const Error& state::ErrIncompleteConnectionFound() {
  static const Error err("Incomplete system connection");
  return err;
}

pb::NetworkInterface state::InterfaceMessage(const InterfaceInfo& iface) {
  pb::NetworkInterface m;
  for (const auto& addr : iface.Addresses()) {
    auto* ep = m.add_addresses();
    ep->set_address(ValidUtf8(addr->Address()));
    ep->set_mask(ValidUtf8(addr->Mask()));
  }
  m.set_device_id(ValidUtf8(iface.GetDeviceId()));
  m.set_mac_address(ValidUtf8(iface.GetMACAddress()));
  m.set_name(ValidUtf8(iface.GetName()));
  return m;
}

pb::NetworkConnection state::NewEpNetworkConnection(const NetConnectionInfo& info) {
  pb::NetworkConnection c;
  auto iface = info.GetInterface();
  *c.mutable_interface() = iface ? InterfaceMessage(*iface) : pb::NetworkInterface();
  c.set_transport_protocol(info.GetTransportProto());
  c.set_network_protocol(info.GetNetworkProto());
  c.set_application_protocol(ValidUtf8(info.GetApplicationProto()));
  c.mutable_local()->set_address(ValidUtf8(info.GetLocalAddress()));
  c.mutable_local()->set_port(info.GetLocalPort());
  c.mutable_remote()->set_address(ValidUtf8(info.GetRemoteAddress()));
  c.mutable_remote()->set_port(info.GetRemotePort());
  return c;
}

Result<SystemState::OwnedConnection> SystemState::LookupAtConns(const std::vector<state::SocketRecord>& snapshot,
                                                                 const state::NetConnectionInfo& info, uint32_t port) {
  for (const auto& record : snapshot) {
    if (record.laddr.port != port) continue;
    if (record.pid == 0) return Error::WithCause("Pid = 0: Incomplete system connection", state::ErrIncompleteConnectionFound());
    auto process = GetProcessByPid(record.pid, state::OptionCreate | state::OptionRefresh | state::OptionUpdateExecId);
    if (!process) return process.error();
    auto conn = (*process)->Mutate().LookupOrAddNetworkConnection(info);
    return OwnedConnection{*process, conn};
  }
  return state::ErrConnectionNotFound();
}

Result<SystemState::OwnedConnection> SystemState::LookupExistingConnectionByPort(uint32_t port) {
  std::shared_lock lk(processes_lock_);
  for (const auto& record : processes_->Values()) {
    if (auto conn = record->LookupNetConnectionByPort(port)) return OwnedConnection{record, conn};
  }
  return state::ErrConnectionNotFound();
}

Result<SystemState::OwnedConnection> SystemState::LookupOrAddConnection(const state::NetConnectionInfo& info) {
  const uint32_t port = info.GetLocalPort();
  if (auto existing = LookupExistingConnectionByPort(port)) return existing;
  {
    std::vector<state::SocketRecord> snapshot;
    {
      std::shared_lock lk(conn_stat_cache_lock_);
      snapshot = conn_stat_cache_;
    }
    // The process lookup may read /proc; it runs on a copy, outside the lock.
    auto found = LookupAtConns(snapshot, info, port);
    if (found) {
      if (DebugEnabled()) conn_stat_cache_hits_.fetch_add(1);
      return found;
    }
  }
  auto fresh = state::ReadSocketTable(options_.paths.proc);
  {
    std::unique_lock lk(conn_stat_cache_lock_);
    conn_stat_cache_ = fresh ? std::move(*fresh) : std::vector<state::SocketRecord>();
  }
  if (DebugEnabled()) {
    int64_t misses = conn_stat_cache_misses_.fetch_add(1) + 1;
    if (misses % 10 == 0) {
      log::Debug("Conn cache miss, misses: {}, hits: {}", misses, conn_stat_cache_hits_.load());
    }
  }
  std::vector<state::SocketRecord> snapshot;
  {
    std::shared_lock lk(conn_stat_cache_lock_);
    snapshot = conn_stat_cache_;
  }
  return LookupAtConns(snapshot, info, port);
}

std::vector<pb::NetworkConnection> SystemState::GetAllNetworkConnections(GetOption options) {
  if (options & state::OptionRefresh) {
    auto fresh = state::ReadSocketTable(options_.paths.proc);
    std::unique_lock lk(conn_stat_cache_lock_);
    conn_stat_cache_ = fresh ? std::move(*fresh) : std::vector<state::SocketRecord>();
  }
  std::shared_lock lk(conn_stat_cache_lock_);
  std::vector<pb::NetworkConnection> out;
  out.reserve(conn_stat_cache_.size());
  for (const auto& record : conn_stat_cache_) {
    out.push_back(state::NewEpNetworkConnection(state::PsNetInfoAdapter(record, options_.paths.etc / "services")));
  }
  return out;
}

std::vector<pb::NetworkInterface> SystemState::GetAllNetworkInterfaces() {
  struct ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return {};
  std::vector<pb::NetworkInterface> out;
  std::map<std::string, size_t> index;
  for (auto* ifa = list; ifa; ifa = ifa->ifa_next) {
    if (!ifa->ifa_name) continue;
    auto [it, fresh] = index.try_emplace(ifa->ifa_name, out.size());
    if (fresh) {
      out.emplace_back();
      out.back().set_name(ValidUtf8(ifa->ifa_name));
    }
    pb::NetworkInterface& iface = out[it->second];
    if (!ifa->ifa_addr) continue;
    const int family = ifa->ifa_addr->sa_family;
    if (family == AF_PACKET) {
      const auto* ll = reinterpret_cast<const sockaddr_ll*>(ifa->ifa_addr);
      std::string mac;
      for (int i = 0; i < ll->sll_halen; ++i) mac += fmt::format("{}{:02x}", i ? ":" : "", ll->sll_addr[i]);
      iface.set_mac_address(mac);
      continue;
    }
    if (family != AF_INET && family != AF_INET6) continue;
    char text[INET6_ADDRSTRLEN] = {};
    const void* addr = family == AF_INET ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(ifa->ifa_addr)->sin_addr)
                                         : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(ifa->ifa_addr)->sin6_addr);
    inet_ntop(family, addr, text, sizeof text);
    int prefix = 0;
    if (ifa->ifa_netmask) {
      const auto* bytes = family == AF_INET
                              ? reinterpret_cast<const unsigned char*>(&reinterpret_cast<sockaddr_in*>(ifa->ifa_netmask)->sin_addr)
                              : reinterpret_cast<const unsigned char*>(&reinterpret_cast<sockaddr_in6*>(ifa->ifa_netmask)->sin6_addr);
      for (int i = 0; i < (family == AF_INET ? 4 : 16); ++i) prefix += __builtin_popcount(bytes[i]);
    }
    // Same form as an address with its prefix length, split at "/".
    const std::string with_prefix = fmt::format("{}/{}", text, prefix);
    auto* ep = iface.add_addresses();
    size_t slash = with_prefix.find('/');
    ep->set_address(with_prefix.substr(0, slash));
    ep->set_mask(slash == std::string::npos ? std::string() : with_prefix.substr(slash + 1));
  }
  ::freeifaddrs(list);
  return out;
}

}  // namespace travik
