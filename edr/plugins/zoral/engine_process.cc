// engine_process.cc — spawning, reaping and stopping the engine program.
#include "edr/plugins/zoral/engine_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace travik::zoral {

Result<std::unique_ptr<EngineProcess>> EngineProcess::Start(const std::string& path,
                                                            const std::vector<std::string>& args) {
  std::vector<std::string> storage;
  storage.push_back(path);
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  }
  // The agent's sockets and files are not the engine's business.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  // The agent's threads block most signals; an exec'd program must start as
  // any program does, or SIGTERM would never reach the engine's handler.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigfillset(&defaults);
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const int rc = path.find('/') == std::string::npos
                     ? ::posix_spawnp(&pid, path.c_str(), &actions, &attr, argv.data(), environ)
                     : ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return ErrnoError("fork/exec " + path, rc);
  return std::unique_ptr<EngineProcess>(new EngineProcess(pid));
}

Result<EngineProcess::Poll> EngineProcess::Check() {
  if (reaped_) return ErrnoError("waitid", ECHILD);
  int status = 0;
  const pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r < 0) return ErrnoError("waitid", errno);
  if (r == 0) return Poll::kRunning;
  reaped_ = true;
  status_ = status;
  return Poll::kReaped;
}

bool EngineProcess::WaitEnded(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto c = Check();
    if (!c || *c == Poll::kReaped) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Result<EngineProcess::Stopped> EngineProcess::Stop(std::chrono::milliseconds grace) {
  if (reaped_) return Stopped::kAlreadyEnded;
  if (::kill(pid_, SIGTERM) != 0) return ErrnoError("signal", errno);
  if (WaitEnded(grace)) return Stopped::kTerminated;
  if (::kill(pid_, SIGKILL) != 0) return ErrnoError("signal", errno);
  // A killed process can linger a moment in uninterruptible sleep; the stop
  // must still end.
  if (!WaitEnded(std::chrono::seconds(5))) return Error("process did not end after SIGKILL");
  return Stopped::kKilled;
}

}  // namespace travik::zoral
