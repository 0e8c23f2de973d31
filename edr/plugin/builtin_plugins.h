// builtin_plugins.h — the stand-in for a plugin this build does not carry yet,
// and the descriptor of such a sensor.
#pragma once

#include <memory>
#include <string>

#include "edr/plugin/plugin.h"
#include "edr/plugin/sensor_descriptor.h"

namespace travik::plugin {

// A plugin that reports itself unavailable: its Initialize fails with
// "plugin <name> is not available in this build", so the manager logs it and
// leaves it out. It has every interface, so any kind of file loads it.
std::shared_ptr<ISimplePlugin> NewUnavailablePlugin(std::string name);

// A sensor that owns its event types already but whose plugin is the stand-in.
SensorDescriptor UnavailableSensor(std::string name, std::vector<EventType> events);

}  // namespace travik::plugin
