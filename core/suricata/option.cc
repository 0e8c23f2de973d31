#include "core/suricata/option.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/suricata/text.h"

namespace zoral::suricata {
namespace {

constexpr std::array<std::string_view, 9> kKindNames = {"msg",  "severity", "metadata", "dnsquery", "content",
                                                        "flow", "nocase",   "pcre",     "other"};

constexpr std::pair<std::string_view, uint16_t> kFlowBits[] = {
    {"to_client", 0x001},   {"to_server", 0x002},       {"from_client", 0x004}, {"from_server", 0x008},
    {"established", 0x010}, {"not_established", 0x020}, {"stateless", 0x040},   {"only_stream", 0x080},
    {"no_stream", 0x100},   {"only_frag", 0x200},       {"no_frag", 0x400},
};

}  // namespace

SuricataResult<SuricataFlag> SuricataFlag::from_str(std::string_view keyword) {
  for (size_t i = 0; i < kKindNames.size(); ++i) {
    if (kKindNames[i] == keyword) return SuricataFlag{static_cast<Kind>(i), {}, {}, 0};
  }
  return SuricataError::variant_not_found();
}

std::string_view SuricataFlag::kind_name() const { return kKindNames[static_cast<size_t>(kind)]; }

std::string_view SuricataFlag::flag_name() const {
  return kind == Kind::Other ? std::string_view(keyword) : kind_name();
}

SuricataResult<SuricataFlow> SuricataFlow::from_str(std::string_view value) {
  SuricataFlow flow;
  for (const std::string& piece : split_text(value, ',')) {
    std::string_view keyword = trim_white_space(piece);
    const auto* known = std::find_if(std::begin(kFlowBits), std::end(kFlowBits),
                                     [&](const auto& entry) { return entry.first == keyword; });
    if (known == std::end(kFlowBits)) return SuricataError::variant_not_found();
    flow.bits = static_cast<uint16_t>(flow.bits | known->second);
  }
  return flow;
}

}  // namespace zoral::suricata
