#include "core/suricata/grammar.h"

#include <type_traits>

namespace zoral::suricata {
namespace {

using peg::Parser;
using Kind = Parser::Kind;

// Rule names as failures name them, by rule number.
const std::vector<std::string_view> kRuleLineNames = {
    "protocol", "ws", "port_value", "port", "port_range", "port_multiple", "port_multiple_not", "src_port",
    "dest_port", "addr_value", "addr", "addr_multiple", "addr_multiple_not", "src_addr", "dest_addr",
    "raw_not_end_char", "raw_string", "string", "inner", "char", "flag_value", "flag_name", "flag_pair",
    "flag_once", "flags", "dir", "alert"};
const std::vector<std::string_view> kAddrNames = {"EOI", "value", "addr", "multiple", "multiple_not", "addrs"};
const std::vector<std::string_view> kPortNames = {"EOI",      "value",        "port", "port_range",
                                                  "multiple", "multiple_not", "ports"};

bool is_protocol_char(char c) { return peg::is_alnum(c) || c == '_' || c == '-'; }
bool is_port_char(char c) { return peg::is_alnum(c) || c == '$' || c == '_' || c == '.'; }
bool is_addr_char(char c) { return is_port_char(c) || c == '/'; }
bool is_flag_name_char(char c) { return peg::is_alnum(c) || c == '_' || c == '-' || c == '.'; }

template <class R>
constexpr int id(R rule) {
  return static_cast<int>(rule);
}

template <class P>
bool one_or_more(Parser& p, P accept) {
  if (!p.ascii(accept)) return false;
  p.repeat([&] { return p.ascii(accept); });
  return true;
}

// An address or a port: "!"? QUOTE? "!"? character+ QUOTE?
template <class P>
bool item(Parser& p, P accept) {
  (void)p.literal('!');
  (void)p.literal('"');
  (void)p.literal('!');
  if (!one_or_more(p, accept)) return false;
  (void)p.literal('"');
  return true;
}

// The numbers under which a grammar names the parts of address and port expressions.
struct AddrIds {
  int addr, multiple, multiple_not;
};
struct PortIds {
  int port, port_range, multiple, multiple_not;
};

bool addr_value(Parser& p, const AddrIds& ids);
bool port_value(Parser& p, const PortIds& ids);

// "[" (value | "," | WS)* "]"; a negated list has "!" directly before it.
template <class Ids>
bool list(Parser& p, const Ids& ids, bool negated) {
  auto value = [&] {
    if constexpr (std::is_same_v<Ids, AddrIds>) return addr_value(p, ids);
    else return port_value(p, ids);
  };
  return p.rule(negated ? ids.multiple_not : ids.multiple, Kind::Normal, [&] {
    return (!negated || p.literal('!')) && p.literal('[') && p.nested([&] {
      p.repeat([&] { return value() || p.literal(',') || p.white_space(); });
      return true;
    }) && p.literal(']');
  });
}

bool addr(Parser& p, const AddrIds& ids) {
  return p.rule(ids.addr, Kind::Normal, [&] { return item(p, is_addr_char); });
}

bool addr_value(Parser& p, const AddrIds& ids) {
  return list(p, ids, false) || list(p, ids, true) || addr(p, ids) || p.literal(',');
}

bool port(Parser& p, const PortIds& ids) {
  return p.rule(ids.port, Kind::Normal, [&] { return item(p, is_port_char); });
}

// QUOTE? port? ":" port? QUOTE?
bool port_range(Parser& p, const PortIds& ids) {
  return p.rule(ids.port_range, Kind::Normal, [&] {
    (void)p.literal('"');
    (void)port(p, ids);
    if (!p.literal(':')) return false;
    (void)port(p, ids);
    (void)p.literal('"');
    return true;
  });
}

// A range is tried before a single port, so 80:90 is one range.
bool port_value(Parser& p, const PortIds& ids) {
  return list(p, ids, false) || list(p, ids, true) || port_range(p, ids) || port(p, ids) || p.literal(',');
}

// The rule line.

constexpr AddrIds kLineAddr{id(RuleLine::addr), id(RuleLine::addr_multiple), id(RuleLine::addr_multiple_not)};
constexpr PortIds kLinePort{id(RuleLine::port), id(RuleLine::port_range), id(RuleLine::port_multiple),
                            id(RuleLine::port_multiple_not)};

bool white_spaces(Parser& p) {
  p.repeat([&] { return p.white_space(); });
  return true;
}

bool addr_field(Parser& p, RuleLine rule) {
  return p.rule(id(rule), Kind::Atomic, [&] {
    p.repeat([&] { return addr_value(p, kLineAddr); });
    return true;
  });
}

bool port_field(Parser& p, RuleLine rule) {
  return p.rule(id(rule), Kind::Atomic, [&] {
    p.repeat([&] { return port_value(p, kLinePort); });
    return true;
  });
}

bool flag_name(Parser& p) {
  return p.rule(id(RuleLine::flag_name), Kind::Normal, [&] { return one_or_more(p, is_flag_name_char); });
}

// A quoted value ends at the first double quote that is followed by ";" and is not the second
// half of a backslash pair; backslash pairs stay as written.
bool quoted(Parser& p) {
  return p.rule(id(RuleLine::string), Kind::Normal, [&] {
    return p.literal('"') && p.rule(id(RuleLine::inner), Kind::Atomic, [&] {
      p.repeat([&] {
        return p.literal("\\\\") || p.literal("\\\"") || p.sequence([&] { return p.literal('"') && p.unless(';'); }) ||
               p.rule(id(RuleLine::char_), Kind::Normal, [&] { return p.unless('"') && p.any_char(); });
      });
      return true;
    }) && p.literal('"');
  });
}

// An unquoted value runs up to the next ";".
bool raw(Parser& p) {
  return p.rule(id(RuleLine::raw_string), Kind::Normal, [&] {
    auto not_end = [&] { return p.sequence([&] { return p.unless(';') && p.any_char(); }); };
    if (!p.unless('"') || !not_end()) return false;
    p.repeat(not_end);
    return true;
  });
}

bool flags(Parser& p) {
  auto flag_once = [&] {
    return p.rule(id(RuleLine::flag_once), Kind::Normal, [&] {
      if (!flag_name(p)) return false;
      (void)p.white_space();
      return p.literal(';');
    });
  };
  auto flag_pair = [&] {
    return p.rule(id(RuleLine::flag_pair), Kind::Normal, [&] {
      if (!flag_name(p)) return false;
      (void)p.white_space();
      if (!p.literal(':')) return false;
      (void)p.white_space();
      (void)p.rule(id(RuleLine::flag_value), Kind::Normal, [&] { return quoted(p) || raw(p); });
      return p.literal(';');
    });
  };
  return p.rule(id(RuleLine::flags), Kind::Normal, [&] {
    if (!p.literal('(')) return false;
    p.repeat([&] { return flag_once() || flag_pair() || p.white_space(); });
    return p.literal(')');
  });
}

bool alert(Parser& p) {
  return p.rule(id(RuleLine::alert), Kind::Normal, [&] {
    return p.literal("alert") && white_spaces(p) &&
           p.rule(id(RuleLine::protocol), Kind::Normal, [&] { return one_or_more(p, is_protocol_char); }) &&
           white_spaces(p) && addr_field(p, RuleLine::src_addr) && white_spaces(p) &&
           port_field(p, RuleLine::src_port) && white_spaces(p) && (p.literal("->") || p.literal("<>")) &&
           white_spaces(p) && addr_field(p, RuleLine::dest_addr) && white_spaces(p) &&
           port_field(p, RuleLine::dest_port) && white_spaces(p) && flags(p);
  });
}

template <class F>
SuricataResult<std::vector<peg::Node>> run(std::string_view text, const std::vector<std::string_view>& names,
                                           F&& start) {
  Parser p(text);
  if (!start(p)) return SuricataError::custom(p.failure().message(text, names));
  return p.take_nodes();
}

}  // namespace

std::string_view name_of(RuleLine rule) { return kRuleLineNames[static_cast<size_t>(rule)]; }
std::string_view name_of(AddrRule rule) { return kAddrNames[static_cast<size_t>(rule)]; }
std::string_view name_of(PortRule rule) { return kPortNames[static_cast<size_t>(rule)]; }

SuricataResult<peg::Node> parse_rule_line(std::string_view line) {
  auto nodes = run(line, kRuleLineNames, alert);
  if (!nodes) return std::move(nodes).error();
  return std::move(nodes->front());
}

SuricataResult<std::vector<peg::Node>> AddrParser::parse(AddrRule start, std::string_view text) {
  constexpr AddrIds kIds{id(AddrRule::addr), id(AddrRule::multiple), id(AddrRule::multiple_not)};
  return run(text, kAddrNames, [&](Parser& p) {
    auto eoi = [&] { return p.rule(id(AddrRule::EOI), Kind::Normal, [&] { return p.end_of_input(); }); };
    switch (start) {
      case AddrRule::EOI: return eoi();
      case AddrRule::value: return addr_value(p, kIds);
      case AddrRule::addr: return addr(p, kIds);
      case AddrRule::multiple: return list(p, kIds, false);
      case AddrRule::multiple_not: return list(p, kIds, true);
      case AddrRule::addrs: p.repeat([&] { return addr_value(p, kIds); }); return eoi();
    }
    return false;
  });
}

SuricataResult<std::vector<peg::Node>> PortParser::parse(PortRule start, std::string_view text) {
  constexpr PortIds kIds{id(PortRule::port), id(PortRule::port_range), id(PortRule::multiple),
                         id(PortRule::multiple_not)};
  return run(text, kPortNames, [&](Parser& p) {
    auto eoi = [&] { return p.rule(id(PortRule::EOI), Kind::Normal, [&] { return p.end_of_input(); }); };
    switch (start) {
      case PortRule::EOI: return eoi();
      case PortRule::value: return port_value(p, kIds);
      case PortRule::port: return port(p, kIds);
      case PortRule::port_range: return port_range(p, kIds);
      case PortRule::multiple: return list(p, kIds, false);
      case PortRule::multiple_not: return list(p, kIds, true);
      case PortRule::ports: p.repeat([&] { return port_value(p, kIds); }); return eoi();
    }
    return false;
  });
}

}  // namespace zoral::suricata
