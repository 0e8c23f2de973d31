#include "edr/state/socket_table.h"

#include <arpa/inet.h>

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "edr/state/proc_fs.h"

namespace travik::state {
namespace fs = std::filesystem;

namespace {

// /proc/net addresses are the kernel's words in host byte order, as hex.
std::string HexAddress(const std::string& hex, int family) {
  unsigned char bytes[16] = {};
  const size_t n = family == AF_INET ? 4 : 16;
  if (hex.size() != n * 2) return {};
  for (size_t word = 0; word < n / 4; ++word) {
    uint32_t v = static_cast<uint32_t>(std::stoul(hex.substr(word * 8, 8), nullptr, 16));
    std::memcpy(bytes + word * 4, &v, 4);
  }
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(family, bytes, text, sizeof text);
  return text;
}

const char* TcpState(int st) {
  static const char* names[] = {"",          "ESTABLISHED", "SYN_SENT", "SYN_RECV",  "FIN_WAIT1", "FIN_WAIT2", "TIME_WAIT",
                                "CLOSE",     "CLOSE_WAIT",  "LAST_ACK", "LISTEN",    "CLOSING"};
  return st > 0 && st < 12 ? names[st] : "NONE";
}

// Socket inode -> (pid, fd), from every process's descriptors.
std::unordered_map<uint64_t, std::pair<int32_t, uint32_t>> SocketOwners(const fs::path& proc) {
  std::unordered_map<uint64_t, std::pair<int32_t, uint32_t>> owners;
  auto list = ProcFs(proc).List();
  if (!list) return owners;
  for (const auto& p : *list) {
    auto fds = p.OpenFds();
    if (!fds) continue;
    for (const auto& fd : *fds) {
      if (fd.path.rfind("socket:[", 0) != 0) continue;
      uint64_t inode = std::stoull(fd.path.substr(8));
      owners.emplace(inode, std::make_pair(p.Pid(), static_cast<uint32_t>(fd.fd)));
    }
  }
  return owners;
}

void ReadInet(const fs::path& file, int family, uint32_t type, std::vector<std::pair<SocketRecord, uint64_t>>* out) {
  auto data = ReadSmallFile(file);
  if (!data) return;
  std::istringstream in(*data);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string sl, local, remote, st, queues, tr, retr, uid, timeout, inode;
    if (!(f >> sl >> local >> remote >> st >> queues >> tr >> retr >> uid >> timeout >> inode)) continue;
    SocketRecord r;
    r.family = family == AF_INET ? 2 : 10;
    r.type = type;
    auto split = [family](const std::string& a, SocketAddr* addr) {
      size_t colon = a.find(':');
      if (colon == std::string::npos) return;
      addr->ip = HexAddress(a.substr(0, colon), family);
      addr->port = static_cast<uint32_t>(std::stoul(a.substr(colon + 1), nullptr, 16));
    };
    split(local, &r.laddr);
    split(remote, &r.raddr);
    r.status = type == 1 ? TcpState(std::stoi(st, nullptr, 16)) : "NONE";
    r.uids = {static_cast<int32_t>(std::stol(uid))};
    out->emplace_back(std::move(r), std::stoull(inode));
  }
}

void ReadUnix(const fs::path& file, std::vector<std::pair<SocketRecord, uint64_t>>* out) {
  auto data = ReadSmallFile(file);
  if (!data) return;
  std::istringstream in(*data);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string num, refs, proto, flags, type, st, inode, path;
    if (!(f >> num >> refs >> proto >> flags >> type >> st >> inode)) continue;
    f >> path;
    SocketRecord r;
    r.family = 1;
    r.type = static_cast<uint32_t>(std::stoul(type, nullptr, 16));
    r.laddr.ip = path;
    r.status = "NONE";
    out->emplace_back(std::move(r), std::stoull(inode));
  }
}

}  // namespace

Result<std::vector<SocketRecord>> ReadSocketTable(const fs::path& proc) {
  std::vector<std::pair<SocketRecord, uint64_t>> rows;
  const fs::path net = proc / "net";
  std::error_code ec;
  if (!fs::is_directory(net, ec)) return Error("socket table unreadable: " + net.string());
  ReadInet(net / "tcp", AF_INET, 1, &rows);
  ReadInet(net / "tcp6", AF_INET6, 1, &rows);
  ReadInet(net / "udp", AF_INET, 2, &rows);
  ReadInet(net / "udp6", AF_INET6, 2, &rows);
  ReadUnix(net / "unix", &rows);
  auto owners = SocketOwners(proc);
  std::vector<SocketRecord> out;
  out.reserve(rows.size());
  for (auto& [record, inode] : rows) {
    if (auto it = owners.find(inode); it != owners.end() && inode != 0) {
      record.pid = it->second.first;
      record.fd = it->second.second;
    }
    out.push_back(std::move(record));
  }
  return out;
}

std::string ServiceName(const fs::path& services, std::string_view transport, uint32_t port) {
  static std::mutex mu;
  static std::map<fs::path, std::map<std::pair<std::string, uint32_t>, std::string>> tables;
  std::lock_guard lk(mu);
  auto [it, fresh] = tables.try_emplace(services);
  if (fresh) {
    std::ifstream in(services);
    std::string line;
    while (std::getline(in, line)) {
      if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
      std::istringstream f(line);
      std::string name, port_proto;
      if (!(f >> name >> port_proto)) continue;
      size_t slash = port_proto.find('/');
      if (slash == std::string::npos) continue;
      uint32_t p = static_cast<uint32_t>(std::strtoul(port_proto.c_str(), nullptr, 10));
      it->second.try_emplace({port_proto.substr(slash + 1), p}, name);
    }
  }
  std::string proto = transport == "TCP" ? "tcp" : transport == "UDP" ? "udp" : "";
  auto found = it->second.find({proto, port});
  return found == it->second.end() ? std::string() : found->second;
}

std::string PsNetInfoAdapter::GetTransportProto() const {
  switch (record_.type) {
    case 1: return "TCP";
    case 2: return "UDP";
    case 5: return "SCTP";
    default: return "";
  }
}

std::string PsNetInfoAdapter::GetNetworkProto() const {
  return record_.family == 2 ? "IPv4" : record_.family == 10 ? "IPv6" : "";
}

std::string PsNetInfoAdapter::GetApplicationProto() const {
  const std::string transport = GetTransportProto();
  if (transport != "TCP" && transport != "UDP") return {};
  if (record_.raddr.port == 0) return {};
  return ServiceName(services_, transport, record_.raddr.port);
}

std::shared_ptr<const InterfaceInfo> PsNetInfoAdapter::GetInterface() const {
  return std::make_shared<UnknownInterfaceInfo>();
}

std::string PsNetInfoAdapter::String() const {
  nlohmann::json j = {{"fd", record_.fd},
                      {"family", record_.family},
                      {"type", record_.type},
                      {"localaddr", {{"ip", record_.laddr.ip}, {"port", record_.laddr.port}}},
                      {"remoteaddr", {{"ip", record_.raddr.ip}, {"port", record_.raddr.port}}},
                      {"status", record_.status},
                      {"uids", record_.uids},
                      {"pid", record_.pid}};
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace travik::state
