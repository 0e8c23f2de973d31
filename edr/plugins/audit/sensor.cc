#include "edr/plugins/audit/sensor.h"

#include "edr/plugin/builtin_plugins.h"

namespace travik::audit {

plugin::SensorDescriptor Sensor() {
  namespace lx = qor::xdr::endpoint::linux;
  return plugin::UnavailableSensor("audit", {
      lx::EVENT_TYPE_AUDIT_USER_ACCT, lx::EVENT_TYPE_AUDIT_USER_AUTH, lx::EVENT_TYPE_AUDIT_USER_CH_AUTH_TOK,
      lx::EVENT_TYPE_AUDIT_USER_SESSION_START, lx::EVENT_TYPE_AUDIT_USER_SESSION_END, lx::EVENT_TYPE_AUDIT_USER_ADDED,
      lx::EVENT_TYPE_AUDIT_USER_DELETED, lx::EVENT_TYPE_AUDIT_GROUP_CH_AUTH_TOK, lx::EVENT_TYPE_AUDIT_GROUP_ADDED,
      lx::EVENT_TYPE_AUDIT_GROUP_DELETED, lx::EVENT_TYPE_AUDIT_SERVICE_START, lx::EVENT_TYPE_AUDIT_SERVICE_STOP,
      lx::EVENT_TYPE_AUDIT_CONFIGURATION_CHANGED, lx::EVENT_TYPE_NETFILTER_CONFIGURATION_CHANGED,
      lx::EVENT_TYPE_BPF_PROGRAM_LOADED, lx::EVENT_TYPE_BPF_PROGRAM_UNLOADED,
  });
}

}  // namespace travik::audit
