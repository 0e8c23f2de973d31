#include "edr/plugins/fswatch/sensor.h"

#include "edr/plugin/builtin_plugins.h"

namespace travik::fswatch {

plugin::SensorDescriptor Sensor() {
  namespace lx = qor::xdr::endpoint::linux;
  plugin::SensorDescriptor s = plugin::UnavailableSensor("fswatch", {
      lx::EVENT_TYPE_FILE_OPEN, lx::EVENT_TYPE_FILE_CLOSE, lx::EVENT_TYPE_FILE_WRITE, lx::EVENT_TYPE_FILE_READ,
      lx::EVENT_TYPE_FILE_CHOWN, lx::EVENT_TYPE_FILE_CHMOD, lx::EVENT_TYPE_FILE_REMOVE, lx::EVENT_TYPE_FILE_CREATE,
      lx::EVENT_TYPE_FILE_RENAME, lx::EVENT_TYPE_FILE_CREATE_LINK, lx::EVENT_TYPE_FS_MOUNT, lx::EVENT_TYPE_FS_UNMOUNT,
      lx::EVENT_TYPE_IMAGE_LOAD,
  });
  s.fill_status = [](const std::any& answer, proto::PluginStatus& out) {
    if (auto* v = std::any_cast<proto::FswatchPluginStatus>(&answer)) *out.mutable_fswatch_status() = *v;
  };
  return s;
}

}  // namespace travik::fswatch
