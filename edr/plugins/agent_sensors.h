// agent_sensors.h — the agent's plugins, in their fixed order. Adding a sensor
// is one line in this list; the plugin manager reads the rest from the
// sensor's own descriptor.
#pragma once

#include "edr/plugin/sensor_descriptor.h"

namespace travik {

const plugin::SensorCatalog& AgentSensors();

}  // namespace travik
