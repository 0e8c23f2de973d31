// Fuzz entry for the Suricata grammars and converters, usable by libFuzzer as it is and by the
// bounded driver that the tests run: any text must give a value or an error, without crashing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/suricata/content.h"
#include "core/suricata/groups.h"
#include "core/suricata/pcre.h"
#include "core/suricata/rule.h"

namespace {

struct Groups {
  Groups() {
    addresses.safe_set("$HOME_NET", "[10.0.0.0/8,![10.1.0.0/16,10.2.0.0/16]]");
    addresses.safe_set("$EXTERNAL_NET", "!$HOME_NET");
    ports.safe_set("$HTTP_PORTS", "[80,8080:8090]");
    ports.safe_set("$SSH_PORTS", "22");
  }
  zoral::suricata::SuricataAddressGroups addresses;
  zoral::suricata::SuricataPortGroups ports;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zoral::suricata;
  static const Groups groups;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto rule = SuricataRule::from_str(text, true, groups.addresses, groups.ports);
  if (rule) {
    (void)rule->has_blacklisted_flags();
    (void)rule->is_acceptable_for_net(false);
    (void)rule->is_acceptable_for_dns(false);
  } else {
    (void)rule.error().to_string();
  }
  auto address = SuricataIp::from_str(text, groups.addresses);
  if (!address) (void)address.error().to_string();
  auto port = SuricataPort::from_str(text, groups.ports);
  if (!port) (void)port.error().to_string();
  (void)SuricataContent::from_str(text);
  (void)SuricataPcre::from_str(text);
  return 0;
}
