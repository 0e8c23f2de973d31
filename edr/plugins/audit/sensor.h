// sensor.h — the audit sensor as the agent declares it: its type name and the
// event types it owns. This build carries only the stand-in plugin for it.
#pragma once

#include "edr/plugin/sensor_descriptor.h"

namespace travik::audit {

plugin::SensorDescriptor Sensor();

}  // namespace travik::audit
