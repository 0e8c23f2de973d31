// host_paths.h — every host path the agent reads or writes, with the
// system's fixed paths as defaults, so tests can point a component at a fixture.
#pragma once

#include <filesystem>

namespace travik {

struct HostPaths {
  std::filesystem::path proc = "/proc";
  std::filesystem::path sys = "/sys";
  std::filesystem::path etc = "/etc";
  std::filesystem::path passwd = "/etc/passwd";
  std::filesystem::path boot_id = "/proc/sys/kernel/random/boot_id";
  std::filesystem::path config = "/etc/morvane/agent/config.json";
  std::filesystem::path config_sign = "/etc/morvane/agent/config.json.sig";
  std::filesystem::path control_socket = "/etc/morvane/agent/agent-command.s";
  std::filesystem::path working_dir = "/usr/share/morvane/agent/run/";
  std::filesystem::path machine_id = "/usr/share/morvane/agent/.machine-id";
  std::filesystem::path plugins_dir = "/usr/share/morvane/agent/plugins";
  std::filesystem::path filters_dir = "/usr/share/morvane/agent/filters";
  std::filesystem::path log_file = "/var/log/morvane/agent/ep.log";
  // Host state model: devices (/dev/disk/by-uuid), the second os-release
  // file, the login-record files and the Docker Engine socket.
  std::filesystem::path dev = "/dev";
  std::filesystem::path usr_lib_os_release = "/usr/lib/os-release";
  std::filesystem::path utmp = "/var/run/utmp";
  std::filesystem::path wtmp = "/var/log/wtmp";
  std::filesystem::path btmp = "/var/log/btmp";
  std::filesystem::path docker_socket = "/var/run/docker.sock";
};

}  // namespace travik
