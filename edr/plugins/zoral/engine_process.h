// engine_process.h — the engine program as a child of the agent: started with
// its standard streams on the null device, in a session of its own and with an
// environment of the agent's choosing, asked without waiting whether it has
// ended (which reaps it), and stopped with SIGTERM, then SIGKILL. It gets
// SIGTERM as well when the agent dies without stopping it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "edr/core/error.h"

namespace travik::zoral {

class EngineProcess {
 public:
  // A path without a slash is looked up in the agent's search path. The child
  // gets exactly `env` ("NAME=value") as its environment, the agent's directory
  // and user, a clean signal mask, default signal actions, and a session of its
  // own: a terminal's Ctrl-C reaches the agent, which then stops the engine in
  // order, and not both at once.
  static Result<std::unique_ptr<EngineProcess>> Start(const std::string& path, const std::vector<std::string>& args,
                                                      const std::vector<std::string>& env);
  ~EngineProcess() = default;

  pid_t Pid() const { return pid_; }

  enum class Poll { kRunning, kReaped };
  // Asks without waiting. kReaped once, when the child is found ended (and is
  // reaped by this call); afterwards the query fails, as it would for any pid
  // that is no longer our child, without touching a pid that may be reused.
  Result<Poll> Check();
  bool Reaped() const { return reaped_; }
  int ExitStatus() const { return status_; }  // waitpid status, once reaped

  enum class Stopped { kAlreadyEnded, kTerminated, kKilled };
  // SIGTERM, then up to `grace` for the child to end (it dumps its state),
  // then SIGKILL. Reaps it. An error when the signal cannot be sent or the
  // killed child is still there after a few seconds.
  Result<Stopped> Stop(std::chrono::milliseconds grace);

 private:
  explicit EngineProcess(pid_t pid) : pid_(pid) {}
  // Waits up to `limit` for the child to end; true when reaped.
  bool WaitEnded(std::chrono::milliseconds limit);

  pid_t pid_;
  bool reaped_ = false;
  int status_ = 0;
};

}  // namespace travik::zoral
