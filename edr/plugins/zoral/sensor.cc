#include "edr/plugins/zoral/sensor.h"

#include "edr/plugin/manager.h"
#include "edr/plugins/zoral/plugin.h"

namespace travik::zoral {

plugin::SensorDescriptor Sensor() {
  plugin::SensorDescriptor s;
  s.name = "zoral";
  s.factory = [] { return NewZoralPlugin(); };
  s.fill_status = [](const std::any& answer, proto::PluginStatus& out) {
    if (auto* v = std::any_cast<proto::ZoralPluginStatus>(&answer)) *out.mutable_zoral_status() = *v;
  };
  s.load_check = [](const travik::Config& config) -> Result<void> {
    if (!config.Modules || !config.Modules->Detection) return plugin::ErrDetectionDisabled();
    return Ok();
  };
  return s;
}

}  // namespace travik::zoral
