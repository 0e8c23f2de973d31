// run_program.h — runs another program (looked up in PATH, no shell) to its
// end: its output either goes to the tool's own or is collected, standard
// error with standard output.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "edr/core/error.h"

namespace travik::ctl {

struct RunOptions {
  bool capture = false;          // collect the output instead of passing it through
  std::string input;             // fed to standard input, which is then closed
  std::chrono::milliseconds timeout{0};  // 0: no limit; the program and its group are killed after it
  std::optional<std::string> dir;        // working directory, the tool's when unset
};

struct ProgramRun {
  std::string output;          // collected output (capture only), also when it failed
  std::optional<Error> error;  // did not start, exited non-zero or was killed
};

ProgramRun RunProgram(const std::vector<std::string>& argv, const RunOptions& options = {});

}  // namespace travik::ctl
