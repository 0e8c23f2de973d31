#include "ctl/common/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

namespace travik::ctl {
namespace {

using Clock = std::chrono::steady_clock;

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

Error StatusError(int status, bool timed_out) {
  if (timed_out) return Error("signal: killed (time limit reached)");
  if (WIFEXITED(status)) return Error(fmt::format("exit status {}", WEXITSTATUS(status)));
  if (WIFSIGNALED(status)) return Error(fmt::format("signal: {}", ::strsignal(WTERMSIG(status))));
  return Error("the program ended abnormally");
}

}  // namespace

ProgramRun RunProgram(const std::vector<std::string>& argv, const RunOptions& options) {
  ProgramRun run;
  if (argv.empty()) {
    run.error = Error("no program given");
    return run;
  }
  int in[2] = {-1, -1}, out[2] = {-1, -1}, report[2] = {-1, -1};
  if (::pipe2(in, O_CLOEXEC) != 0 || (options.capture && ::pipe2(out, O_CLOEXEC) != 0) ||
      ::pipe2(report, O_CLOEXEC) != 0) {
    run.error = ErrnoError("pipe", errno);
    for (int* fd : {&in[0], &in[1], &out[0], &out[1], &report[0], &report[1]}) CloseFd(*fd);
    return run;
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A group of its own, so a time limit ends whatever the program started.
    ::setpgid(0, 0);
    ::dup2(in[0], STDIN_FILENO);
    if (options.capture) {
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(out[1], STDERR_FILENO);
    }
    if (options.dir && ::chdir(options.dir->c_str()) != 0) {
      const int err = errno;
      (void)!::write(report[1], &err, sizeof(err));
      ::_exit(127);
    }
    ::execvp(args[0], args.data());
    const int err = errno;
    (void)!::write(report[1], &err, sizeof(err));
    ::_exit(127);
  }
  CloseFd(in[0]);
  CloseFd(out[1]);
  CloseFd(report[1]);
  if (pid < 0) {
    run.error = ErrnoError("fork", errno);
    for (int* fd : {&in[1], &out[0], &report[0]}) CloseFd(*fd);
    return run;
  }
  int exec_errno = 0;
  const bool exec_failed = ::read(report[0], &exec_errno, sizeof(exec_errno)) == sizeof(exec_errno);
  CloseFd(report[0]);
  if (!options.input.empty() && !exec_failed) {
    // Small inputs only: what fits the pipe; a program that does not read them
    // must not hold the tool.
    ::fcntl(in[1], F_SETFL, O_NONBLOCK);
    (void)!::write(in[1], options.input.data(), options.input.size());
  }
  CloseFd(in[1]);

  const auto deadline = Clock::now() + options.timeout;
  bool timed_out = false;
  if (out[0] >= 0) {
    char buf[4096];
    for (;;) {
      int wait_ms = -1;
      if (options.timeout.count() > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        wait_ms = left > 0 ? static_cast<int>(left) : 0;
      }
      pollfd p{out[0], POLLIN, 0};
      const int n = ::poll(&p, 1, wait_ms);
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) {
        timed_out = true;
        break;
      }
      const ssize_t got = ::read(out[0], buf, sizeof(buf));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      run.output.append(buf, static_cast<size_t>(got));
    }
    CloseFd(out[0]);
  }
  int status = 0;
  auto reap = [&](int flags) {
    for (;;) {
      const pid_t done = ::waitpid(pid, &status, flags);
      if (done < 0 && errno == EINTR) continue;
      return done == pid || done < 0;
    }
  };
  bool finished = false;
  if (!timed_out && options.timeout.count() > 0) {
    while (!(finished = reap(WNOHANG))) {
      if (Clock::now() >= deadline) {
        timed_out = true;
        break;
      }
      ::usleep(10000);
    }
  }
  if (!finished) {
    if (timed_out) ::kill(-pid, SIGKILL);
    reap(0);
  }
  if (exec_failed) {
    run.error = Error(fmt::format("exec: \"{}\": {}", argv[0], std::strerror(exec_errno)));
  } else if (timed_out || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    run.error = StatusError(status, timed_out);
  }
  return run;
}

}  // namespace travik::ctl
