#include "core/suricata/rule.h"

#include <algorithm>

#include "core/suricata/grammar.h"
#include "core/suricata/groups.h"
#include "core/suricata/log.h"
#include "core/suricata/patterns.h"
#include "core/suricata/text.h"

namespace zoral::suricata {
namespace {

// Options that no matching can use: a rule with any of them is never kept.
const std::vector<std::string_view> kBlacklist = {"id",       "ack",      "seq",        "ttl",     "flags",
                                                  "itype",    "window",   "ipopts",     "icmp_id", "fragbits",
                                                  "icmp_seq", "ip_proto", "stream_size"};
const std::vector<std::string_view> kNetFlags = {"msg",      "threshold", "reference", "classtype", "sid",   "rev",
                                                 "metadata", "flow",      "target",    "flowbits",  "nocase"};
const std::vector<std::string_view> kDnsFlags = {"msg",    "threshold", "reference", "classtype", "sid",
                                                 "rev",    "metadata",  "flow",      "target",    "flowbits",
                                                 "nocase", "dns_query", "content",   "pcre",      "flow"};

bool listed(const std::vector<std::string_view>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The keyword and value of one option node: the inside of a quoted value, an unquoted value as
// written, or the empty text.
std::pair<std::string_view, std::string_view> option_of(const peg::Node& option, std::string_view raw) {
  std::string_view keyword = option.children.front().text(raw);
  if (option.children.size() < 2) return {keyword, {}};
  const peg::Node& value = option.children[1].children.front();
  if (is(value, RuleLine::string)) return {keyword, value.children.front().text(raw)};
  return {keyword, value.text(raw)};
}

SuricataResult<SuricataFlag> flag_of(std::string_view keyword, std::string_view value, const std::string& raw) {
  auto kind = SuricataFlag::from_str(keyword);
  if (!kind) return SuricataFlag{SuricataFlag::Kind::Other, std::string(keyword), std::string(value), 0};
  SuricataFlag flag = std::move(kind).value();
  switch (flag.kind) {
    case SuricataFlag::Kind::Msg:
    case SuricataFlag::Kind::Metadata:
    case SuricataFlag::Kind::Content:
    case SuricataFlag::Kind::Flow:
    case SuricataFlag::Kind::Pcre: flag.value = std::string(value); break;
    case SuricataFlag::Kind::Severity: {
      auto number = parse_i32(value);
      if (!number) return std::move(number).error();
      flag.number = *number;
      break;
    }
    case SuricataFlag::Kind::Dnsquery:
    case SuricataFlag::Kind::Nocase: break;
    case SuricataFlag::Kind::Other: return SuricataError::unsupported_format(raw);
  }
  return flag;
}

bool acceptable(const SuricataRule& rule, bool skip_blacklist, const std::vector<std::string_view>& names) {
  if (!skip_blacklist) {
    if (auto flag = rule.has_blacklisted_flags()) {
      log_to(kTarget, log::Level::Debug,
             "Rule is not acceptable because consists a BLACKLISTED flag: " + *flag + ", Rule: " + rule.raw);
      return false;
    }
  }
  if (auto flag = rule.has_other_flag_than_these(names)) {
    log_to(kTarget, log::Level::Debug,
           "Rule is not acceptable because consists a unsupported flag: " + *flag + ", Rule: " + rule.raw);
    return false;
  }
  return true;
}

}  // namespace

SuricataResult<SuricataRule> SuricataRule::from_str(std::string_view line, bool pcre_enabled,
                                                    const SuricataAddressGroups& addresses,
                                                    const SuricataPortGroups& ports) {
  SuricataRule rule;
  rule.raw = std::string(trim_white_space(line));
  auto alert = parse_rule_line(rule.raw);
  if (!alert) return std::move(alert).error();
  for (const peg::Node& part : alert->children) {
    std::string_view text = part.text(rule.raw);
    if (is(part, RuleLine::protocol)) {
      auto protocol = protocol_from_str(text);
      if (!protocol) return SuricataError::variant_not_found();
      rule.protocol = *protocol;
    } else if (is(part, RuleLine::src_addr) || is(part, RuleLine::dest_addr)) {
      auto address = SuricataIp::from_str(text, addresses);
      if (!address) return std::move(address).error();
      (is(part, RuleLine::src_addr) ? rule.src_addr : rule.dest_addr) = std::move(address).value();
    } else if (is(part, RuleLine::src_port) || is(part, RuleLine::dest_port)) {
      auto port = SuricataPort::from_str(text, ports);
      if (!port) return std::move(port).error();
      (is(part, RuleLine::src_port) ? rule.src_port : rule.dest_port) = std::move(port).value();
    } else if (is(part, RuleLine::flags)) {
      for (const peg::Node& option : part.children) {
        auto [keyword, value] = option_of(option, rule.raw);
        auto flag = flag_of(keyword, value, rule.raw);
        if (!flag) return std::move(flag).error();
        rule.flags.push_back(std::move(flag).value());
      }
    }
  }
  if (auto msg = rule.find_flag("msg")) rule.msg = std::move(msg->value);
  rule.severity = rule.read_severity();
  auto flow = rule.read_flow();
  if (!flow) return std::move(flow).error();
  rule.flow = *flow;
  for (auto& content : rule.read_content()) {
    if (!content) return std::move(content).error();
    rule.contents.push_back(std::move(content).value());
  }
  if (pcre_enabled) {
    for (auto& pcre : rule.read_pcre()) {
      if (!pcre) return std::move(pcre).error();
      if (*pcre) rule.pcres.push_back(std::move(**pcre));
    }
  }
  return rule;
}

std::optional<SuricataFlag> SuricataRule::find_flag(std::string_view name) const {
  std::string lower = to_lower_text(name);
  for (const SuricataFlag& flag : flags) {
    if (flag.kind_name() == lower) return flag;
  }
  return std::nullopt;
}

std::optional<int32_t> SuricataRule::read_severity() const {
  for (const SuricataFlag& flag : flags) {
    if (flag.kind != SuricataFlag::Kind::Metadata) continue;
    for (auto [key, value] : patterns::metadata_pairs(flag.value)) {
      if (to_lower_text(key) != "severity") continue;
      auto number = parse_i32(value);
      if (number) return *number;
      log_to(kTarget, log::Level::Error,
             "Incorrect severity value in suricata rule: " + number.error().to_string() + ". Rule: " + raw);
      break;
    }
  }
  return std::nullopt;
}

SuricataResult<std::optional<SuricataFlow>> SuricataRule::read_flow() const {
  std::optional<SuricataFlow> out;
  for (const SuricataFlag& flag : flags) {
    if (flag.kind != SuricataFlag::Kind::Flow) continue;
    auto flow = SuricataFlow::from_str(flag.value);
    if (!flow) return std::move(flow).error();
    out = SuricataFlow{static_cast<uint16_t>(out.value_or(SuricataFlow{}).bits | flow->bits)};
  }
  return out;
}

std::vector<SuricataResult<SuricataContent>> SuricataRule::read_content() const {
  std::vector<SuricataResult<SuricataContent>> out;
  for (const SuricataFlag& flag : flags) {
    if (flag.kind == SuricataFlag::Kind::Content) out.push_back(SuricataContent::from_str(flag.value));
  }
  return out;
}

std::vector<SuricataResult<std::optional<SuricataPcre>>> SuricataRule::read_pcre() const {
  std::vector<SuricataResult<std::optional<SuricataPcre>>> out;
  for (const SuricataFlag& flag : flags) {
    if (flag.kind == SuricataFlag::Kind::Pcre) out.push_back(SuricataPcre::from_str(flag.value));
  }
  return out;
}

std::optional<std::string> SuricataRule::has_blacklisted_flags() const {
  for (const SuricataFlag& flag : flags) {
    if (listed(kBlacklist, flag.flag_name())) return std::string(flag.flag_name());
  }
  return std::nullopt;
}

std::optional<std::string> SuricataRule::has_other_flag_than_these(const std::vector<std::string_view>& names) const {
  for (const SuricataFlag& flag : flags) {
    if (!listed(names, flag.flag_name())) return std::string(flag.flag_name());
  }
  return std::nullopt;
}

bool SuricataRule::is_acceptable_for_net(bool skip_blacklist) const {
  return acceptable(*this, skip_blacklist, kNetFlags);
}

bool SuricataRule::is_acceptable_for_dns(bool skip_blacklist) const {
  return acceptable(*this, skip_blacklist, kDnsFlags);
}

}  // namespace zoral::suricata
