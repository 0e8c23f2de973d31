#include "edr/plugins/firewall/sensor.h"

#include "edr/plugin/builtin_plugins.h"

namespace travik::firewall {

plugin::SensorDescriptor Sensor() {
  namespace lx = qor::xdr::endpoint::linux;
  return plugin::UnavailableSensor("firewall", {
      lx::EVENT_TYPE_NET_CONNECTION_ESTABLISHED, lx::EVENT_TYPE_NET_LISTEN, lx::EVENT_TYPE_NET_DNS_QUERY,
  });
}

}  // namespace travik::firewall
