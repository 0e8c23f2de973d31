#include "tests/ctl/run_ctl.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/temp_dir.h"

namespace ctl_test {

CtlRun RunCtl(const std::filesystem::path& root, std::vector<std::string> args, const CtlOptions& options) {
  test_support::TempDir io("travikctl-io");
  const auto out = io / "out", err = io / "err";
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("TRAVIKCTL_TEST_ROOT", root.c_str(), 1);
    for (const auto& [k, v] : options.env) setenv(k.c_str(), v.c_str(), 1);
    dup2(::open("/dev/null", O_RDONLY), 0);
    dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666), 1);
    dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666), 2);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(125);
    if (options.uid != 0 && (setgid(options.uid) != 0 || setuid(options.uid) != 0)) _exit(126);
    args.insert(args.begin(), "travikctl");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(TRAVIKCTL_TEST_BIN, argv.data());
    _exit(127);
  }
  CtlRun run;
  int status = 0;
  // Two minutes at most: a tool that hangs fails the test instead of holding it.
  for (int i = 0; i < 2400; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (run.status == -1 && waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  run.out = test_support::ReadAll(out);
  run.err = test_support::ReadAll(err);
  return run;
}

}  // namespace ctl_test
