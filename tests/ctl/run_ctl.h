// run_ctl.h — runs the control tool (test build) with the agent's files under
// a test directory, as root or as another user, and keeps what it printed.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace ctl_test {

struct CtlRun {
  int status = -1;  // exit status; -1 when killed or not started
  std::string out, err;
};

struct CtlOptions {
  uid_t uid = 0;                              // not 0: the tool runs as this user
  std::map<std::string, std::string> env;     // added to the environment
  std::filesystem::path cwd;                  // the test's own when empty
};

// `root` holds the agent's files as the tool expects them under "/".
CtlRun RunCtl(const std::filesystem::path& root, std::vector<std::string> args, const CtlOptions& options = {});

}  // namespace ctl_test
