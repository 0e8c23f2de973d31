// sensor_descriptor.h — what a sensor folder declares about itself, and the
// catalogue of those declarations that the plugin manager is given. A new
// sensor is one descriptor in its own folder and one line in the agent's list
// of sensors; the manager reads everything it needs from here.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "edr/plugin/plugin.h"
#include "qor/xdr/endpoint/linux/linux.pb.h"

namespace travik::plugin {

using EventType = qor::xdr::endpoint::linux::EventType;

// Copies what the plugin answered to "status" into its part of the listing;
// an answer of another kind leaves the part empty.
using StatusFiller = void (*)(const std::any& answer, proto::PluginStatus& out);

struct SensorDescriptor {
  // The type name its configuration file carries ("<name>_config.yml").
  std::string name;
  // Makes the one plugin object of this type for the whole process.
  std::function<std::shared_ptr<ISimplePlugin>()> factory;
  // Lower ranks start first. Rank 0 starts alone ahead of the rest, and its
  // start is announced by the plugin itself rather than by the manager.
  int start_rank = 1;
  // The event types it owns: enabling or disabling one of them is sent to
  // this plugin. Their configuration switches and defaults are those of the
  // agent configuration (SwitchOf in the catalogue).
  std::vector<EventType> events;
  // None: the listing carries no plugin-specific part.
  StatusFiller fill_status = nullptr;
  // An error keeps the plugin from loading under this agent configuration.
  std::function<Result<void>(const travik::Config&)> load_check;
};

// The switch that turns an event type on or off in the agent configuration.
struct EventSwitch {
  std::string_view key;  // empty: no switch, the type's state is fixed
  bool enabled_by_default = true;
};
EventSwitch SwitchOf(EventType type);

// The sensors of one agent (or one test), in their fixed order.
class SensorCatalog {
 public:
  explicit SensorCatalog(std::vector<SensorDescriptor> sensors);

  const std::vector<SensorDescriptor>& Sensors() const { return sensors_; }
  // The type names, in catalogue order.
  std::vector<std::string> Names() const;
  const SensorDescriptor* Find(std::string_view name) const;
  // The owner of an event type: a type name, "all" for 0, or empty.
  std::string OwnerOf(int32_t event_type) const;
  // The process's one plugin object of that type, made on first use; null
  // for a name the catalogue does not hold.
  std::shared_ptr<ISimplePlugin> Instance(std::string_view name) const;

 private:
  std::vector<SensorDescriptor> sensors_;
  mutable std::mutex mu_;
  mutable std::vector<std::shared_ptr<ISimplePlugin>> instances_;  // by index in sensors_
};

}  // namespace travik::plugin
