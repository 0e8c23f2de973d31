// sensor_descriptor.cc — lookups over the sensors' declarations.
#include "edr/plugin/sensor_descriptor.h"

#include <algorithm>

namespace travik::plugin {

EventSwitch SwitchOf(EventType type) {
  for (const ConfigField& f : ConfigFields()) {
    if (f.event_type == type) return {f.key, std::get<bool>(f.default_value)};
  }
  const auto fixed = travik::Config().GetEvents();
  auto it = fixed.find(type);
  return {"", it != fixed.end() && it->second};
}

SensorCatalog::SensorCatalog(std::vector<SensorDescriptor> sensors)
    : sensors_(std::move(sensors)), instances_(sensors_.size()) {}

std::vector<std::string> SensorCatalog::Names() const {
  std::vector<std::string> out;
  for (const auto& s : sensors_) out.push_back(s.name);
  return out;
}

const SensorDescriptor* SensorCatalog::Find(std::string_view name) const {
  auto it = std::find_if(sensors_.begin(), sensors_.end(), [&](const SensorDescriptor& s) { return s.name == name; });
  return it == sensors_.end() ? nullptr : &*it;
}

std::string SensorCatalog::OwnerOf(int32_t event_type) const {
  if (event_type == qor::xdr::endpoint::linux::EVENT_TYPE_UNSPECIFIED) return "all";
  for (const auto& s : sensors_) {
    if (std::find(s.events.begin(), s.events.end(), event_type) != s.events.end()) return s.name;
  }
  return "";
}

std::shared_ptr<ISimplePlugin> SensorCatalog::Instance(std::string_view name) const {
  const SensorDescriptor* s = Find(name);
  if (!s || !s->factory) return nullptr;
  std::lock_guard lk(mu_);
  auto& slot = instances_[static_cast<size_t>(s - sensors_.data())];
  if (!slot) slot = s->factory();
  return slot;
}

}  // namespace travik::plugin
