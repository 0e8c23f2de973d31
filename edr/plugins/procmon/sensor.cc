#include "edr/plugins/procmon/sensor.h"

#include "edr/plugins/procmon/plugin.h"

namespace travik::procmon {

plugin::SensorDescriptor Sensor() {
  namespace lx = qor::xdr::endpoint::linux;
  plugin::SensorDescriptor s;
  s.name = "procmon";
  s.factory = NewProcmonPlugin;
  // Every other sensor reads the host model that its start-up scan fills.
  s.start_rank = 0;
  s.events = {lx::EVENT_TYPE_PROCESS_CREATED, lx::EVENT_TYPE_PROCESS_EXITED, lx::EVENT_TYPE_PROCESS_CREDS_CHANGED,
              lx::EVENT_TYPE_PROCESS_PTRACE,  lx::EVENT_TYPE_PROCESS_MMAP,   lx::EVENT_TYPE_PROCESS_MPROTECT,
              lx::EVENT_TYPE_PROCESS_CH_DIR,  lx::EVENT_TYPE_PROCESS_CH_ROOT, lx::EVENT_TYPE_PROCESS_FORK};
  s.fill_status = [](const std::any& answer, proto::PluginStatus& out) {
    if (auto* v = std::any_cast<proto::ProcmonPluginStatus>(&answer)) *out.mutable_procmon_status() = *v;
  };
  return s;
}

}  // namespace travik::procmon
