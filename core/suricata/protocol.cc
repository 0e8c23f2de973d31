#include "core/suricata/protocol.h"

#include <array>

namespace zoral::suricata {
namespace {

constexpr std::array<std::string_view, 15> kNames = {"any", "tcp",  "udp",     "dns",  "ip",   "tls", "http", "ftp",
                                                     "smb", "smtp", "tcp-pkt", "icmp", "ipv6", "ssh", "dnp3"};

}  // namespace

std::optional<SuricataProtocol> protocol_from_str(std::string_view text) {
  for (size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == text) return static_cast<SuricataProtocol>(i);
  }
  return std::nullopt;
}

std::string_view protocol_name(SuricataProtocol p) { return kNames[static_cast<size_t>(p)]; }

}  // namespace zoral::suricata
