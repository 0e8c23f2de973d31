// run_command.h — runs a program without a shell and captures its output.
#pragma once

#include <string>
#include <vector>

namespace test_support {

struct CommandResult {
  int exit_code = -1;  // -1 when the program could not run or was killed
  std::string output;  // standard output and standard error together
};

// argv[0] is looked up in PATH; `input` is fed to standard input.
CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& input = "");

}  // namespace test_support
