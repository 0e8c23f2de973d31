// address.h — Suricata address expressions ("any", "!10.0.0.0/8", "[$HOME_NET, 1.2.3.4]") as
// values, with references to address variables resolved.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/suricata/error.h"
#include "core/suricata/expression.h"

namespace zoral::suricata {

class SuricataAddressGroups;

// One IPv4 or IPv6 address, optionally with a prefix length (a network, host bits as written).
struct IpNetWrap {
  bool v6 = false;
  std::array<uint8_t, 16> bytes{};  // IPv4 in the first four
  std::optional<uint8_t> prefix;    // set: a network

  // CIDR notation, else a plain address; else an invalid-address error.
  static SuricataResult<IpNetWrap> from_str(std::string_view text);
  std::string to_string() const;
  bool operator==(const IpNetWrap&) const = default;
};

struct SuricataIp {
  struct Any {
    bool operator==(const Any&) const = default;
  };
  using List = std::vector<SuricataIp>;

  std::variant<IpNetWrap, List, Any> shape = Any{};
  Polarity polarity = Polarity::Unset;

  // Parses an address expression, resolving "$NAME" through the groups. Several items written
  // one after another at the top level ("1.1.1.1,2.2.2.2") give a plain list of them all.
  static SuricataResult<SuricataIp> from_str(std::string_view text, const SuricataAddressGroups& groups);
  bool operator==(const SuricataIp&) const = default;
};

}  // namespace zoral::suricata
