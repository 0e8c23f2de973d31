// ctl_env.h — what every command of the control tool works with: the agent's
// host paths, the client of the control socket, the one request deadline of
// the run, and the code-signing certificate the tool trusts.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "edr/core/host_paths.h"

namespace travik::ctl {

class CtlServiceClient;

using Clock = std::chrono::system_clock;
// A request's deadline; none waits until the agent answers or the connection fails.
using Deadline = std::optional<Clock::time_point>;

// The service unit and the package the tool manages.
inline constexpr const char kServiceUnit[] = "travik";
inline constexpr const char kPackageName[] = "travik-agent";

// The calls that would otherwise wait for the agent without end (the status
// snapshot, a configuration applied by the running agent) get these limits,
// so the tool never hangs on an agent that does not answer.
inline constexpr std::chrono::seconds kStatusCallLimit{15};
inline constexpr std::chrono::seconds kRuntimeApplyLimit{60};
inline Deadline DeadlineIn(std::chrono::seconds limit) { return Clock::now() + limit; }

struct CtlEnv {
  HostPaths paths;
  CtlServiceClient* client = nullptr;
  // Fixed when the tool starts and shared by every request that uses it.
  Deadline request_deadline;
  // Bare base64 of the build-time code-signing certificate (may be empty).
  std::string code_sign_cert;

  std::filesystem::path LogDir() const { return paths.log_file.parent_path(); }
};

// Test builds only: every agent file (configuration, socket, working directory,
// machine id, logs, caches, update marker) under `root` instead of "/".
HostPaths RerootedAgentPaths(const HostPaths& paths, const std::filesystem::path& root);

}  // namespace travik::ctl
