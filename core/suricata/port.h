// port.h — Suricata port expressions ("any", "80", "1024:", "![22, $SSH_PORTS]") as values, with
// references to port variables resolved.
#pragma once

#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "core/suricata/error.h"
#include "core/suricata/expression.h"

namespace zoral::suricata {

class SuricataPortGroups;

struct SuricataPort {
  struct Any {
    bool operator==(const Any&) const = default;
  };
  // Bounds as written: nothing orders them.
  struct Range {
    uint16_t low = 0;
    uint16_t high = 65535;
    bool operator==(const Range&) const = default;
  };
  using List = std::vector<SuricataPort>;

  std::variant<uint16_t, Range, Any, List> shape = Any{};
  Polarity polarity = Polarity::Unset;

  // Parses a port expression, resolving "$NAME" through the groups. Several items written one
  // after another at the top level ("80,443") give a plain list of them all.
  static SuricataResult<SuricataPort> from_str(std::string_view text, const SuricataPortGroups& groups);
  bool operator==(const SuricataPort&) const = default;
};

}  // namespace zoral::suricata
