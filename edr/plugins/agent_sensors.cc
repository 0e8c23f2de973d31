#include "edr/plugins/agent_sensors.h"

#include "edr/plugins/audit/sensor.h"
#include "edr/plugins/firewall/sensor.h"
#include "edr/plugins/fswatch/sensor.h"
#include "edr/plugins/procmon/sensor.h"
#include "edr/plugins/uprobe/sensor.h"
#include "edr/plugins/zoral/sensor.h"

namespace travik {

const plugin::SensorCatalog& AgentSensors() {
  static const plugin::SensorCatalog sensors({
      procmon::Sensor(),
      fswatch::Sensor(),
      firewall::Sensor(),
      uprobe::Sensor(),
      audit::Sensor(),
      zoral::Sensor(),
  });
  return sensors;
}

}  // namespace travik
