#include "edr/plugins/common/plugin_base.h"

#include "edr/plugins/bpf/client.h"

namespace travik::sensors {

std::unique_ptr<Plugin> Plugin::NewPlugin(const plugin::Context& ctx) {
  auto p = std::make_unique<Plugin>();
  p->SetDebugMode(ctx.DebugEnabled());
  p->Config = ctx.Config();
  return p;
}

void SetBpfLoggers(RunModeFlags flags) { bpf::SetBpfLoggers(flags.IsSet(RunModeFlags::kBpf)); }

std::string CopyBytes(const char* bytes, size_t n) { return std::string(bytes, n); }

}  // namespace travik::sensors
