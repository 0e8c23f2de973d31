// grammar.h — the three grammars of Suricata text: a whole rule line, an address expression and
// a port expression. Each gives the tree of its named rules, or a custom error whose message
// names the position and the rules expected there.
#pragma once

#include <string_view>
#include <vector>

#include "core/suricata/error.h"
#include "core/suricata/peg.h"

namespace zoral::suricata {

// The rules of a rule line, in the order the grammar defines them.
enum class RuleLine {
  protocol,
  ws,
  port_value,
  port,
  port_range,
  port_multiple,
  port_multiple_not,
  src_port,
  dest_port,
  addr_value,
  addr,
  addr_multiple,
  addr_multiple_not,
  src_addr,
  dest_addr,
  raw_not_end_char,
  raw_string,
  string,
  inner,
  char_,
  flag_value,
  flag_name,
  flag_pair,
  flag_once,
  flags,
  dir,
  alert,
};

// The rules of an address expression.
enum class AddrRule { EOI, value, addr, multiple, multiple_not, addrs };
// The rules of a port expression.
enum class PortRule { EOI, value, port, port_range, multiple, multiple_not, ports };

// The names by which failures refer to the rules.
std::string_view name_of(RuleLine rule);
std::string_view name_of(AddrRule rule);
std::string_view name_of(PortRule rule);

template <class R>
bool is(const peg::Node& node, R rule) {
  return node.rule == static_cast<int>(rule);
}

// The `alert` node of a rule line: its children are protocol, src_addr, src_port, dest_addr,
// dest_port and flags; text after the closing parenthesis is not looked at.
SuricataResult<peg::Node> parse_rule_line(std::string_view line);

struct AddrParser {
  // The nodes of `start` run over the whole text; `addrs` ends with an EOI node.
  static SuricataResult<std::vector<peg::Node>> parse(AddrRule start, std::string_view text);
};

struct PortParser {
  static SuricataResult<std::vector<peg::Node>> parse(PortRule start, std::string_view text);
};

}  // namespace zoral::suricata
