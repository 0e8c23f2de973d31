#include "core/suricata/address.h"

#include <arpa/inet.h>

#include <cstring>

#include "core/suricata/grammar.h"
#include "core/suricata/groups.h"
#include "core/suricata/text.h"

namespace zoral::suricata {
namespace {

// Dotted decimal: four numbers of one to three digits, 0 to 255, without leading zeros.
bool parse_v4(std::string_view text, IpNetWrap& out) {
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (!text.starts_with('.')) return false;
      text.remove_prefix(1);
    }
    size_t digits = 0;
    unsigned value = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
      value = value * 10 + static_cast<unsigned>(text[digits] - '0');
      if (++digits > 3) return false;
    }
    if (digits == 0 || value > 255 || (digits > 1 && text[0] == '0')) return false;
    out.bytes[static_cast<size_t>(part)] = static_cast<uint8_t>(value);
    text.remove_prefix(digits);
  }
  return text.empty();
}

bool parse_address(std::string_view text, IpNetWrap& out) {
  out = IpNetWrap{};
  if (parse_v4(text, out)) return true;
  if (text.find(':') == std::string_view::npos || text.size() >= INET6_ADDRSTRLEN) return false;
  std::string copy(text);
  in6_addr a{};
  if (::inet_pton(AF_INET6, copy.c_str(), &a) != 1) return false;
  out.v6 = true;
  std::memcpy(out.bytes.data(), &a, 16);
  return true;
}

bool parse_network(std::string_view text, IpNetWrap& out) {
  size_t slash = text.find('/');
  if (slash == std::string_view::npos || !parse_address(text.substr(0, slash), out)) return false;
  std::string_view prefix = text.substr(slash + 1);
  unsigned value = 0;
  if (prefix.empty() || prefix.size() > 3) return false;
  for (char c : prefix) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > (out.v6 ? 128u : 32u)) return false;
  out.prefix = static_cast<uint8_t>(value);
  return true;
}

SuricataResult<SuricataIp> convert(const peg::Node& node, std::string_view input, const SuricataAddressGroups& groups) {
  if (is(node, AddrRule::multiple) || is(node, AddrRule::multiple_not)) {
    Polarity polarity = is(node, AddrRule::multiple) ? Polarity::Plain : Polarity::Negated;
    return convert_list<SuricataIp>(node, polarity,
                                    [&](const peg::Node& child) { return convert(child, input, groups); });
  }
  MarkedText item = strip_marks(node.text(input));
  if (item.text.starts_with('$')) {
    std::optional<SuricataIp> stored = groups.addr(item.text);
    if (!stored) return SuricataError::custom("The rule has unrecognized IP group: " + std::string(item.text) + ".");
    stored->polarity = referenced(stored->polarity, item.polarity);
    return std::move(*stored);
  }
  if (item.text == "any") return SuricataIp{SuricataIp::Any{}, Polarity::Unset};
  auto address = IpNetWrap::from_str(item.text);
  if (!address) return std::move(address).error();
  return SuricataIp{std::move(address).value(), item.polarity};
}

}  // namespace

SuricataResult<IpNetWrap> IpNetWrap::from_str(std::string_view text) {
  IpNetWrap out;
  if (parse_network(text, out) || parse_address(text, out)) return out;
  return SuricataError::invalid_ip_address(std::string(text), "invalid IP address syntax");
}

std::string IpNetWrap::to_string() const {
  char buffer[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), buffer, sizeof buffer);
  std::string out = buffer;
  if (prefix) out += "/" + std::to_string(*prefix);
  return out;
}

SuricataResult<SuricataIp> SuricataIp::from_str(std::string_view text, const SuricataAddressGroups& groups) {
  text = trim_white_space(text);
  auto nodes = AddrParser::parse(AddrRule::addrs, text);
  if (!nodes) return std::move(nodes).error();
  return convert_expression<SuricataIp>(*nodes, text, "address",
                                        [&](const peg::Node& node) { return convert(node, text, groups); });
}

}  // namespace zoral::suricata
