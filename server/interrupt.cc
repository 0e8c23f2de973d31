#include "server/interrupt.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "core/logging/panic.h"

namespace zoral::server {

struct InterruptWatcher::State {
  int signal_fd = -1;
  int stop_fd = -1;
  std::function<void(const Interrupt&)> handler;
  std::mutex running;  // held while handler calls are in progress
  std::thread thread;
};

namespace {

sigset_t interrupt_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void InterruptWatcher::block_signals() {
  sigset_t set = interrupt_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

Result<std::unique_ptr<InterruptWatcher>> InterruptWatcher::start(std::function<void(const Interrupt&)> handler) {
  block_signals();
  sigset_t set = interrupt_signals();
  auto state = std::make_shared<State>();
  state->signal_fd = ::signalfd(-1, &set, SFD_CLOEXEC);
  if (state->signal_fd < 0) return Error::last_os_error();
  state->stop_fd = ::eventfd(0, EFD_CLOEXEC);
  if (state->stop_fd < 0) {
    Error e = Error::last_os_error();
    ::close(state->signal_fd);
    return e;
  }
  state->handler = std::move(handler);
  state->thread = std::thread([s = state.get()] {
    logging::set_current_thread_name("ctrl-c");
    for (;;) {
      pollfd fds[2] = {{s->signal_fd, POLLIN, 0}, {s->stop_fd, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents & POLLIN) return;
      if (!(fds[0].revents & POLLIN)) continue;
      // Signals that arrived together are read together and handled under one hold of the lock.
      signalfd_siginfo infos[8];
      ssize_t n = ::read(s->signal_fd, infos, sizeof infos);
      if (n <= 0) continue;
      std::lock_guard lock(s->running);
      for (ssize_t i = 0; i < n / static_cast<ssize_t>(sizeof(signalfd_siginfo)); ++i) {
        const Interrupt interrupt{static_cast<int>(infos[i].ssi_signo), static_cast<pid_t>(infos[i].ssi_pid)};
        logging::run_catching_panics([&] { s->handler(interrupt); });
      }
    }
  });
  return std::unique_ptr<InterruptWatcher>(new InterruptWatcher(std::move(state)));
}

void InterruptWatcher::wait_idle() { std::lock_guard lock(state_->running); }

InterruptWatcher::~InterruptWatcher() {
  {
    std::lock_guard lock(state_->running);
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(state_->stop_fd, &one, sizeof one);
  }
  state_->thread.join();
  ::close(state_->signal_fd);
  ::close(state_->stop_fd);
}

ShutdownRequests::Action ShutdownRequests::on_request(const Interrupt& interrupt, Clock::time_point now) {
  if (!first_) {
    first_ = now;
    return Action::Start;
  }
  if (parent_ != 0 && interrupt.sender == parent_) return Action::AlreadyStopping;
  if (now - *first_ <= window_) return Action::AlreadyStopping;
  return Action::ForceExit;
}

pid_t owning_parent() {
  const pid_t parent = ::getppid();
  return parent > 1 ? parent : 0;
}

}  // namespace zoral::server
