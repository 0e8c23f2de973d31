// command_tree.h — travikctl's commands: their names, help texts, argument
// rules, flags and root requirement, and the order in which one command line
// is checked (flags, help, group help, argument rule, root check) and run.
#pragma once

#include "ctl/common/ctl_env.h"

namespace travik::ctl {

// Runs the command that `argv` names; returns the tool's exit status (errors
// of the command line itself are printed and leave it at 0).
int RunCommandLine(CtlEnv& env, int argc, char** argv);

// The root check's refusal.
inline constexpr const char kErrAccessDenied[] =
    "this command has to be run with superuser privileges (under the root user on most systems)";

}  // namespace travik::ctl
