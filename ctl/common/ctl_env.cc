#include "ctl/common/ctl_env.h"

namespace travik::ctl {

HostPaths RerootedAgentPaths(const HostPaths& paths, const std::filesystem::path& root) {
  HostPaths out = paths;
  auto under = [&root](std::filesystem::path& p) { p = root / p.relative_path(); };
  for (auto* p : {&out.config, &out.config_sign, &out.control_socket, &out.working_dir, &out.machine_id,
                  &out.plugins_dir, &out.filters_dir, &out.log_file, &out.crash_dir, &out.old_event_cache,
                  &out.update_marker}) {
    under(*p);
  }
  return out;
}

}  // namespace travik::ctl
