// command_line.h — the program entry of travik: the command tree and its
// flags, the root check, and the run, test, apply-config and version handlers.
#pragma once

namespace travik {

// Runs the program; returns the exit status.
int ProgramMain(int argc, char** argv);

}  // namespace travik
