#include "edr/core/host_paths.h"

namespace travik {

const HostPaths& DefaultHostPaths() {
  static const HostPaths paths;
  return paths;
}

}  // namespace travik
