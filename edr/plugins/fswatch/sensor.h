// sensor.h — the file-system watcher as the agent declares it: its type name and the
// event types it owns. This build carries only the stand-in plugin for it.
#pragma once

#include "edr/plugin/sensor_descriptor.h"

namespace travik::fswatch {

plugin::SensorDescriptor Sensor();

}  // namespace travik::fswatch
