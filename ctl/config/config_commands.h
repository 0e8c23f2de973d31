// config_commands.h — commands that change what the agent runs with: a
// signed configuration applied on disk or through the running agent, event
// types and modules switched in the running agent, network isolation, and the
// management server the configuration names.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ctl/common/ctl_env.h"
#include "edr/core/config.h"
#include "edr/core/error.h"

namespace travik::ctl {

// The module names the agent knows, in their fixed order.
const std::vector<std::string>& AllPluginTypes();

// The configuration file as decoded over the defaults; the signature is not checked.
Result<Config> LoadConfigFromFile(const std::filesystem::path& path);
// The detached signature of `data_path` (base64 in `signature_path`) checked
// with the key of `certificate` (bare base64).
Result<void> VerifyFile(std::string_view certificate, const std::filesystem::path& signature_path,
                        const std::filesystem::path& data_path);

// The ids the event arguments name, in order and with duplicates; names not
// found are reported with their alternatives.
std::vector<int32_t> EventIdsOf(const std::vector<std::string>& args);

// Each returns the tool's exit status; a fatal message ends the tool itself.
int ApplyConfig(const CtlEnv& env, const std::vector<std::string>& args, bool at_runtime);
int SwitchEvents(const CtlEnv& env, const std::vector<std::string>& args, bool enable);
int SwitchModules(const CtlEnv& env, const std::vector<std::string>& args, bool enable);
int SetIsolation(const CtlEnv& env, const std::vector<std::string>& args);
int ShowServer(const CtlEnv& env);

}  // namespace travik::ctl
