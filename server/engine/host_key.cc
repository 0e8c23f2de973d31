#include "server/engine/host_key.h"

namespace zoral::server {

HostPlatformType platform_from_monitor_or_default(std::string_view monitor) {
  if (monitor.starts_with("ep_")) return HostPlatformType::Windows;
  if (monitor.starts_with("lin_")) return HostPlatformType::Linux;
  if (monitor.starts_with("mac_")) return HostPlatformType::Macos;
  return HostPlatformType::Windows;
}

std::string_view platform_name(HostPlatformType p) {
  switch (p) {
    case HostPlatformType::Windows: return "Windows";
    case HostPlatformType::Linux: return "Linux";
    case HostPlatformType::Macos: return "Macos";
  }
  return "Windows";
}

}  // namespace zoral::server
