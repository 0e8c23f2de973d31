// protocol.h — the protocol word of a rule header.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zoral::suricata {

enum class SuricataProtocol : uint8_t {
  Any,
  Tcp,
  Udp,
  Dns,
  Ip,
  Tls,
  Http,
  Ftp,
  Smb,
  Smtp,
  TcpPkt,
  Icmp,
  Ipv6,
  Ssh,
  Dnp3,
};

// The exact lower-case word ("tcp-pkt"), or nothing.
std::optional<SuricataProtocol> protocol_from_str(std::string_view text);
std::string_view protocol_name(SuricataProtocol p);

}  // namespace zoral::suricata
