// host_paths.h — every host path the agent reads or writes, with the
// system's fixed paths as defaults, so tests can point a component at a fixture.
// The command line starts from these and every component takes them from it;
// no other place in the agent names a default path.
#pragma once

#include <filesystem>
#include <string>

namespace travik {

struct HostPaths {
  // The kernel's and the system's own files.
  std::filesystem::path proc = "/proc";
  std::filesystem::path sys = "/sys";
  std::filesystem::path etc = "/etc";
  std::filesystem::path dev = "/dev";
  std::filesystem::path passwd = "/etc/passwd";
  std::filesystem::path boot_id = "/proc/sys/kernel/random/boot_id";
  std::filesystem::path usr_lib_os_release = "/usr/lib/os-release";
  // Login records and the Docker Engine socket, for the host state model.
  std::filesystem::path utmp = "/var/run/utmp";
  std::filesystem::path wtmp = "/var/log/wtmp";
  std::filesystem::path btmp = "/var/log/btmp";
  std::filesystem::path docker_socket = "/var/run/docker.sock";
  // Where programs are looked up when the environment names no search path.
  std::string program_search_path = "/usr/local/bin:/usr/bin:/bin";

  // The agent's configuration and its signature.
  std::filesystem::path config = "/etc/morvane/agent/config.json";
  std::filesystem::path config_sign = "/etc/morvane/agent/config.json.sig";
  // The control socket travikctl talks to.
  std::filesystem::path control_socket = "/etc/morvane/agent/agent-command.s";
  // Working directory (disk queues, plugin state), identity, plugins, filters.
  std::filesystem::path working_dir = "/usr/share/morvane/agent/run/";
  std::filesystem::path machine_id = "/usr/share/morvane/agent/.machine-id";
  std::filesystem::path plugins_dir = "/usr/share/morvane/agent/plugins";
  std::filesystem::path filters_dir = "/usr/share/morvane/agent/filters";
  std::filesystem::path log_file = "/var/log/morvane/agent/ep.log";
  std::filesystem::path crash_dir = "/var/crash/morvane/agent/";
  // The event cache of still older agents, and the file naming a downloaded
  // update archive for the update service.
  std::filesystem::path old_event_cache = "/etc/qorep/event-cache";
  std::filesystem::path update_marker = "/tmp/.travikupdate";
  // Defaults of the configuration's own path settings (UnixSocketPath,
  // DefaultShell).
  std::filesystem::path config_unix_socket = "/usr/share/morvane/agent/control.sock";
  std::filesystem::path default_shell = "/bin/bash";
};

// The fixed defaults, for places that need them before any command line is read.
const HostPaths& DefaultHostPaths();

}  // namespace travik
