// sensor.h — the user-space probe sensor as the agent declares it: its type name and the
// event types it owns. This build carries only the stand-in plugin for it.
#pragma once

#include "edr/plugin/sensor_descriptor.h"

namespace travik::uprobe {

plugin::SensorDescriptor Sensor();

}  // namespace travik::uprobe
