// update_commands.h — the agent as an installed package and a service:
// installing a signed update archive, what the host says about the installed
// agent, asking the agent to update itself, uninstalling and restarting.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "ctl/common/ctl_env.h"
#include "edr/core/error.h"

namespace travik::ctl {

// Extracts every entry flat into `dir`: only the last element of an entry's
// name is used, so nothing lands outside `dir`.
Result<void> UnpackZip(const std::filesystem::path& zip, const std::filesystem::path& dir);
// Copies through a temporary file beside `dest` (mode 0644) renamed over it.
Result<void> CopyFileAtomically(const std::filesystem::path& dest, const std::filesystem::path& src);
// Verifies and installs the packages of an update archive.
Result<void> InstallUpdate(const CtlEnv& env, const std::filesystem::path& zip);

int Update(const CtlEnv& env, const std::vector<std::string>& args);
int UpdateQuery(const CtlEnv& env);
int AgentUpdate(const CtlEnv& env);
int Uninstall(const CtlEnv& env);
int Restart(const CtlEnv& env, const std::vector<std::string>& args);

}  // namespace travik::ctl
