// sensor.h — the process monitor as the agent declares it: type name, plugin,
// first place in the start order, the event types it owns, its status.
#pragma once

#include "edr/plugin/sensor_descriptor.h"

namespace travik::procmon {

plugin::SensorDescriptor Sensor();

}  // namespace travik::procmon
