// host_key.h — the key of a host's context: its machine id and platform.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zoral::server {

enum class HostPlatformType : uint8_t { Windows = 0, Linux = 1, Macos = 2 };

// "ep_" Windows, "lin_" Linux, "mac_" macOS; any other monitor name gives Windows.
HostPlatformType platform_from_monitor_or_default(std::string_view monitor);
std::string_view platform_name(HostPlatformType p);  // "Windows", "Linux", "Macos"

struct HostKey {
  std::string machine_id;
  HostPlatformType platform = HostPlatformType::Windows;
};

}  // namespace zoral::server
