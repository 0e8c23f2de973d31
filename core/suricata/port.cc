#include "core/suricata/port.h"

#include <string>

#include "core/suricata/grammar.h"
#include "core/suricata/groups.h"
#include "core/suricata/text.h"

namespace zoral::suricata {
namespace {

SuricataResult<SuricataPort> convert_port(std::string_view written, const SuricataPortGroups& groups) {
  MarkedText item = strip_marks(written);
  if (item.text.starts_with('$')) {
    std::optional<SuricataPort> stored = groups.port(item.text);
    if (!stored) return SuricataError::custom("The rule has unrecognized Port group: " + std::string(item.text) + ".");
    stored->polarity = referenced(stored->polarity, item.polarity);
    return std::move(*stored);
  }
  if (item.text == "any") return SuricataPort{SuricataPort::Any{}, Polarity::Unset};
  auto number = parse_u16(item.text);
  if (!number) return SuricataError::invalid_port(std::string(item.text), number.error().text());
  return SuricataPort{*number, item.polarity};
}

// Each bound is a port expression of its own that must come to one plain port; an empty bound
// keeps the widest value.
SuricataResult<SuricataPort> convert_range(std::string_view written, const SuricataPortGroups& groups) {
  MarkedText range = strip_marks(written, false);
  size_t colon = range.text.find(':');
  std::string_view parts[2] = {range.text.substr(0, colon),
                               colon == std::string_view::npos ? std::string_view() : range.text.substr(colon + 1)};
  uint16_t bounds[2] = {0, 65535};
  for (size_t index = 0; index < 2; ++index) {
    std::string_view part = trim_white_space(parts[index]);
    if (part.empty()) continue;
    auto bound = SuricataPort::from_str(part, groups);
    if (!bound) return std::move(bound).error();
    if (bound->polarity != Polarity::Plain) {
      return SuricataError::custom("Suricata rule have invalid port range format: " + std::string(part));
    }
    const auto* number = std::get_if<uint16_t>(&bound->shape);
    if (number == nullptr) {
      return SuricataError::custom("Suricata rule have invalid port range format (" + std::to_string(index) +
                                   "): " + std::string(part));
    }
    bounds[index] = *number;
  }
  return SuricataPort{SuricataPort::Range{bounds[0], bounds[1]}, range.polarity};
}

SuricataResult<SuricataPort> convert(const peg::Node& node, std::string_view input, const SuricataPortGroups& groups) {
  if (is(node, PortRule::multiple) || is(node, PortRule::multiple_not)) {
    Polarity polarity = is(node, PortRule::multiple) ? Polarity::Plain : Polarity::Negated;
    return convert_list<SuricataPort>(node, polarity,
                                      [&](const peg::Node& child) { return convert(child, input, groups); });
  }
  if (is(node, PortRule::port_range)) return convert_range(node.text(input), groups);
  return convert_port(node.text(input), groups);
}

}  // namespace

SuricataResult<SuricataPort> SuricataPort::from_str(std::string_view text, const SuricataPortGroups& groups) {
  text = trim_white_space(text);
  auto nodes = PortParser::parse(PortRule::ports, text);
  if (!nodes) return std::move(nodes).error();
  return convert_expression<SuricataPort>(*nodes, text, "port",
                                          [&](const peg::Node& node) { return convert(node, text, groups); });
}

}  // namespace zoral::suricata
