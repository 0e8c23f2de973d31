// engine_process.cc — spawning, reaping and stopping the engine program.
#include "edr/plugins/zoral/engine_process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string_view>
#include <thread>

#include "edr/core/host_paths.h"

namespace travik::zoral {

namespace {

// Runs spawns on one thread that lives as long as the agent. The kernel sends a
// child its parent-death signal when the thread that forked it ends, not the
// process; a work pool thread that ends would otherwise take the engine along.
class SpawnThread {
 public:
  static SpawnThread& Get() {
    static SpawnThread* thread = new SpawnThread;  // never destroyed: callers may run until exit
    return *thread;
  }

  template <class F>
  auto Run(F f) -> decltype(f()) {
    // Owned by the job too: the caller may wake and return while the job is still ending.
    auto task = std::make_shared<std::packaged_task<decltype(f())()>>(std::move(f));
    auto done = task->get_future();
    {
      std::lock_guard lk(mu_);
      jobs_.push_back([task] { (*task)(); });
    }
    cv_.notify_one();
    return done.get();
  }

 private:
  SpawnThread() {
    std::thread([this] {
      for (;;) {
        std::function<void()> job;
        {
          std::unique_lock lk(mu_);
          cv_.wait(lk, [this] { return !jobs_.empty(); });
          job = std::move(jobs_.front());
          jobs_.pop_front();
        }
        job();
      }
    }).detach();
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
};

// The search-path lookup of a name without a slash, done before forking.
std::string Resolve(const std::string& path) {
  if (path.find('/') != std::string::npos) return path;
  const char* env = ::getenv("PATH");
  std::string_view dirs = env && *env ? env : DefaultHostPaths().program_search_path;
  while (true) {
    const auto colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + path;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return {};
    dirs.remove_prefix(colon + 1);
  }
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void ExecChild(const char* file, char* const* argv, char* const* envp, pid_t parent, int report_fd,
                            int max_fd) {
  sigset_t empty;
  sigemptyset(&empty);
  ::sigprocmask(SIG_SETMASK, &empty, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
  }
  // A new child is never a group leader, so this cannot fail.
  ::setsid();
  // An agent that dies, even by SIGKILL, stops its engine too (which dumps its
  // state on SIGTERM); otherwise an agent restarted afterwards would run a
  // second engine over the same contexts and reports.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) ::_exit(127);  // the agent died before the line above
  const int in = ::open("/dev/null", O_RDONLY);
  const int out = ::open("/dev/null", O_WRONLY);
  if (in < 0 || out < 0 || ::dup2(in, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 ||
      ::dup2(out, STDERR_FILENO) < 0) {
    const int e = errno;
    (void)!::write(report_fd, &e, sizeof e);
    ::_exit(127);
  }
  // The agent's sockets and files are not the engine's business; the report
  // pipe stays open until the exec succeeds.
  if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd < max_fd; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  ::execve(file, argv, envp);
  const int e = errno;
  (void)!::write(report_fd, &e, sizeof e);
  ::_exit(127);
}

}  // namespace

Result<std::unique_ptr<EngineProcess>> EngineProcess::Start(const std::string& path,
                                                            const std::vector<std::string>& args,
                                                            const std::vector<std::string>& env) {
  std::vector<std::string> storage;
  storage.push_back(path);
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_storage(env);
  std::vector<char*> envp;
  for (auto& e : env_storage) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string file = Resolve(path);
  if (file.empty()) return ErrnoError("fork/exec " + path, ENOENT);
  rlimit files{};
  const int max_fd = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                         ? static_cast<int>(std::min<rlim_t>(files.rlim_cur, 1 << 20))
                         : 1 << 16;

  return SpawnThread::Get().Run([&]() -> Result<std::unique_ptr<EngineProcess>> {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return ErrnoError("fork/exec " + path, errno);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) ExecChild(file.c_str(), argv.data(), envp.data(), parent, report[1], max_fd);
    const int fork_errno = errno;
    ::close(report[1]);
    if (pid < 0) {
      ::close(report[0]);
      return ErrnoError("fork/exec " + path, fork_errno);
    }
    // The pipe closes on a successful exec; otherwise it carries the errno.
    int child_errno = 0;
    ssize_t n;
    do n = ::read(report[0], &child_errno, sizeof child_errno);
    while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof child_errno)) {
      int status;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return ErrnoError("fork/exec " + path, child_errno);
    }
    return std::unique_ptr<EngineProcess>(new EngineProcess(pid));
  });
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
