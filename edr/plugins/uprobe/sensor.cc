#include "edr/plugins/uprobe/sensor.h"

#include "edr/plugin/builtin_plugins.h"

namespace travik::uprobe {

plugin::SensorDescriptor Sensor() {
  namespace lx = qor::xdr::endpoint::linux;
  return plugin::UnavailableSensor("uprobe", {
      lx::EVENT_TYPE_PROCESS_ENV_SET, lx::EVENT_TYPE_PROCESS_ENV_UNSET, lx::EVENT_TYPE_SYMBOL_OVERRIDEN,
  });
}

}  // namespace travik::uprobe
