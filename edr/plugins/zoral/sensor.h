// sensor.h — the engine link as the agent declares it: type name, plugin,
// the condition it loads under, its status. It owns no event type.
#pragma once

#include "edr/plugin/sensor_descriptor.h"

namespace travik::zoral {

plugin::SensorDescriptor Sensor();

}  // namespace travik::zoral
