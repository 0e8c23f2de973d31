// local_address.cc — /proc/net/tcp{,6} rows matched against the process's own
// socket inodes.
#include "edr/service/local_address.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace travik {
namespace {

struct Endpoint {
  std::string ip;
  uint32_t port = 0;
};

// "0100007F:1F90" (IPv4) or 32 hex digits (IPv6), each 32-bit word in host order.
bool ParseHexEndpoint(const std::string& text, bool v6, Endpoint& out) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  const std::string addr = text.substr(0, colon);
  if (addr.size() != (v6 ? 32u : 8u)) return false;
  unsigned char bytes[16] = {};
  for (size_t word = 0; word < addr.size() / 8; ++word) {
    const uint32_t value = static_cast<uint32_t>(std::stoul(addr.substr(word * 8, 8), nullptr, 16));
    std::memcpy(bytes + word * 4, &value, 4);
  }
  char buf[INET6_ADDRSTRLEN] = {};
  if (!::inet_ntop(v6 ? AF_INET6 : AF_INET, bytes, buf, sizeof buf)) return false;
  out.ip = buf;
  out.port = static_cast<uint32_t>(std::stoul(text.substr(colon + 1), nullptr, 16));
  return true;
}

std::set<std::string> OwnSocketInodes(const std::filesystem::path& proc) {
  std::set<std::string> inodes;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(proc / "self/fd", ec)) {
    std::error_code lec;
    const std::string target = std::filesystem::read_symlink(entry.path(), lec).string();
    if (!lec && target.rfind("socket:[", 0) == 0 && target.back() == ']') {
      inodes.insert(target.substr(8, target.size() - 9));
    }
  }
  return inodes;
}

}  // namespace

std::string LocalAddressFor(const std::string& remote, const std::filesystem::path& proc) {
  std::string target = remote;
  if (const size_t scheme = target.find(":///"); scheme != std::string::npos) target = target.substr(scheme + 4);
  for (const char* prefix : {"ipv4:", "ipv6:"}) {
    if (target.rfind(prefix, 0) == 0) target = target.substr(std::string(prefix).size());
  }
  const size_t colon = target.rfind(':');
  if (colon == std::string::npos) return "";
  std::string host = target.substr(0, colon);
  if (host.size() > 1 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  uint32_t port = 0;
  try {
    port = static_cast<uint32_t>(std::stoul(target.substr(colon + 1)));
  } catch (...) {
    return "";
  }
  unsigned char probe[16];
  const bool literal = ::inet_pton(AF_INET, host.c_str(), probe) == 1 || ::inet_pton(AF_INET6, host.c_str(), probe) == 1;

  const std::set<std::string> own = OwnSocketInodes(proc);
  for (const bool v6 : {false, true}) {
    std::ifstream in(proc / "self/net" / (v6 ? "tcp6" : "tcp"));
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      std::istringstream row(line);
      std::string slot, local, far, state, queues, timer, retransmits, uid, timeout, inode;
      if (!(row >> slot >> local >> far >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode)) continue;
      if (state != "01" || !own.contains(inode)) continue;  // 01: established
      Endpoint l, r;
      try {
        if (!ParseHexEndpoint(local, v6, l) || !ParseHexEndpoint(far, v6, r)) continue;
      } catch (...) {
        continue;
      }
      if (r.port != port) continue;
      if (literal && r.ip != host && r.ip != "::ffff:" + host) continue;
      return v6 ? "[" + l.ip + "]:" + std::to_string(l.port) : l.ip + ":" + std::to_string(l.port);
    }
  }
  return "";
}

}  // namespace travik
