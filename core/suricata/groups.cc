#include "core/suricata/groups.h"

#include "core/suricata/log.h"
#include "core/suricata/text.h"

namespace zoral::suricata {
namespace {

template <class V, class Groups, class Map>
void set_value(Groups& groups, Map& values, std::string_view key, std::string_view value) {
  auto parsed = V::from_str(value, groups);
  if (!parsed) {
    log_to(kVarsTarget, log::Level::Error, parsed.error().to_string());
    return;
  }
  values.insert_or_assign(std::string(key), std::move(parsed).value());
}

template <class V, class Map>
std::optional<V> lookup(const Map& values, std::string_view name) {
  auto it = values.find(to_upper_text(name));
  if (it == values.end()) return std::nullopt;
  return it->second;
}

}  // namespace

SuricataAddressGroups SuricataAddressGroups::init_from_settings(const SuricataVars& vars) {
  const SuricataVarsAddressGroups& a = vars.address_groups;
  SuricataAddressGroups groups;
  groups.safe_set("$HOME_NET", a.home_net);
  groups.safe_set("$EXTERNAL_NET", a.external_net);
  groups.safe_set("$HTTP_SERVERS", a.http_servers);
  groups.safe_set("$SMTP_SERVERS", a.smtp_servers);
  groups.safe_set("$SQL_SERVERS", a.sql_servers);
  groups.safe_set("$DNS_SERVERS", a.dns_servers);
  groups.safe_set("$TELNET_SERVERS", a.telnet_servers);
  groups.safe_set("$AIM_SERVERS", a.aim_servers);
  groups.safe_set("$DNP3_SERVER", a.dnp3_server);
  groups.safe_set("$DNP3_CLIENT", a.dnp3_client);
  groups.safe_set("$MODBUS_CLIENT", a.modbus_client);
  groups.safe_set("$MODBUS_SERVER", a.modbus_server);
  groups.safe_set("$ENIP_CLIENT", a.enip_client);
  groups.safe_set("$ENIP_SERVER", a.enip_server);
  return groups;
}

void SuricataAddressGroups::safe_set(std::string_view key, std::string_view value) {
  set_value<SuricataIp>(*this, values_, key, value);
}

std::optional<SuricataIp> SuricataAddressGroups::addr(std::string_view name) const {
  return lookup<SuricataIp>(values_, name);
}

SuricataPortGroups SuricataPortGroups::init_from_settings(const SuricataVars& vars) {
  const SuricataVarsPortGroups& p = vars.port_groups;
  SuricataPortGroups groups;
  groups.safe_set("$HTTP_PORTS", p.http_ports);
  groups.safe_set("$SHELLCODE_PORTS", p.shellcode_ports);
  groups.safe_set("$ORACLE_PORTS", p.oracle_ports);
  groups.safe_set("$SSH_PORTS", p.ssh_ports);
  groups.safe_set("$DNP3_PORTS", p.dnp3_ports);
  return groups;
}

void SuricataPortGroups::safe_set(std::string_view key, std::string_view value) {
  set_value<SuricataPort>(*this, values_, key, value);
}

std::optional<SuricataPort> SuricataPortGroups::port(std::string_view name) const {
  return lookup<SuricataPort>(values_, name);
}

}  // namespace zoral::suricata
