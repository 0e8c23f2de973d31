// rule.h — one Suricata rule line as the engine keeps it: its header, its options, and the
// values derived from them (message, severity, flow bits, contents, compiled pcre patterns).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/suricata/address.h"
#include "core/suricata/content.h"
#include "core/suricata/error.h"
#include "core/suricata/option.h"
#include "core/suricata/pcre.h"
#include "core/suricata/port.h"
#include "core/suricata/protocol.h"

namespace zoral::suricata {

class SuricataAddressGroups;
class SuricataPortGroups;

struct SuricataRule {
  std::string raw;  // the line without white space at its ends; log lines print it
  SuricataProtocol protocol = SuricataProtocol::Any;
  SuricataIp src_addr;
  SuricataIp dest_addr;
  SuricataPort src_port;
  SuricataPort dest_port;
  std::vector<SuricataFlag> flags;  // every option, in the order written
  std::optional<std::string> msg;
  std::optional<int32_t> severity;
  std::optional<SuricataFlow> flow;
  std::vector<SuricataContent> contents;  // every content option, in the order written
  std::vector<SuricataPcre> pcres;        // every applicable pcre option; none when pcre is off

  static SuricataResult<SuricataRule> from_str(std::string_view line, bool pcre_enabled,
                                               const SuricataAddressGroups& addresses, const SuricataPortGroups& ports);

  // The first option whose kind name is `name` in lower case.
  std::optional<SuricataFlag> find_flag(std::string_view name) const;
  // The first "severity" entry of the metadata options, when it is a number.
  std::optional<int32_t> read_severity() const;
  // The bits of every flow option together; nothing when there is none.
  SuricataResult<std::optional<SuricataFlow>> read_flow() const;
  std::vector<SuricataResult<SuricataContent>> read_content() const;
  std::vector<SuricataResult<std::optional<SuricataPcre>>> read_pcre() const;

  // The flag name of the first option on the blacklist, which no matching can use.
  std::optional<std::string> has_blacklisted_flags() const;
  // The flag name of the first option not in `names`.
  std::optional<std::string> has_other_flag_than_these(const std::vector<std::string_view>& names) const;
  bool is_acceptable_for_net(bool skip_blacklist) const;
  bool is_acceptable_for_dns(bool skip_blacklist) const;
};

}  // namespace zoral::suricata
