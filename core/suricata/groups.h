// groups.h — the Suricata variables file and the address and port groups built from it, through
// which rules refer to "$HOME_NET", "$HTTP_PORTS" and the other fixed variables.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/suricata/address.h"
#include "core/suricata/port.h"

namespace zoral::suricata {

struct SuricataVarsAddressGroups {
  static constexpr std::string_view kRecordName = "SuricataVarsAddressGroups";
  std::string home_net, external_net, http_servers, smtp_servers, sql_servers, dns_servers, telnet_servers, aim_servers,
      dnp3_server, dnp3_client, modbus_client, modbus_server, enip_client, enip_server;

  template <class Self, class V>
  static void fields(Self& s, V& v) {
    v("home_net", s.home_net);
    v("external_net", s.external_net);
    v("http_servers", s.http_servers);
    v("smtp_servers", s.smtp_servers);
    v("sql_servers", s.sql_servers);
    v("dns_servers", s.dns_servers);
    v("telnet_servers", s.telnet_servers);
    v("aim_servers", s.aim_servers);
    v("dnp3_server", s.dnp3_server);
    v("dnp3_client", s.dnp3_client);
    v("modbus_client", s.modbus_client);
    v("modbus_server", s.modbus_server);
    v("enip_client", s.enip_client);
    v("enip_server", s.enip_server);
  }
};

struct SuricataVarsPortGroups {
  static constexpr std::string_view kRecordName = "SuricataVarsPortGroups";
  std::string http_ports, shellcode_ports, oracle_ports, ssh_ports, dnp3_ports;

  template <class Self, class V>
  static void fields(Self& s, V& v) {
    v("http_ports", s.http_ports);
    v("shellcode_ports", s.shellcode_ports);
    v("oracle_ports", s.oracle_ports);
    v("ssh_ports", s.ssh_ports);
    v("dnp3_ports", s.dnp3_ports);
  }
};

// The variables file: both sections and every variable in them are required.
struct SuricataVars {
  static constexpr std::string_view kRecordName = "SuricataVars";
  SuricataVarsAddressGroups address_groups;
  SuricataVarsPortGroups port_groups;

  template <class Self, class V>
  static void fields(Self& s, V& v) {
    v("address-groups", s.address_groups);
    v("port-groups", s.port_groups);
  }
};

// Both tables are filled in a fixed order, each value parsed with the variables set before it,
// and only read while the rules of one load are parsed.
class SuricataAddressGroups {
 public:
  static SuricataAddressGroups init_from_settings(const SuricataVars& vars);
  // Parses the value and stores it under the key; a value that fails is logged and left out.
  void safe_set(std::string_view key, std::string_view value);
  // The value of a reference as written ("$home_net" finds "$HOME_NET").
  std::optional<SuricataIp> addr(std::string_view name) const;

 private:
  std::unordered_map<std::string, SuricataIp> values_;
};

class SuricataPortGroups {
 public:
  static SuricataPortGroups init_from_settings(const SuricataVars& vars);
  void safe_set(std::string_view key, std::string_view value);
  std::optional<SuricataPort> port(std::string_view name) const;

 private:
  std::unordered_map<std::string, SuricataPort> values_;
};

}  // namespace zoral::suricata
