// max_procs.cc — CPU affinity of every thread of the process.
#include "edr/service/max_procs.h"

#include <sched.h>

#include <cerrno>
#include <string>

namespace travik {

Result<int> LimitProcessors(int max_procs, const std::filesystem::path& proc) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return ErrnoError("sched_getaffinity", errno);
  const int count = CPU_COUNT(&allowed);
  if (max_procs < 1 || max_procs >= count) return count;
  cpu_set_t limited;
  CPU_ZERO(&limited);
  int taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < max_procs; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &limited);
      ++taken;
    }
  }
  // Affinity belongs to each thread: threads started before this call (the
  // logger's, the libraries') get it here, later ones inherit it.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(proc / "self/task", ec)) {
    const pid_t tid = static_cast<pid_t>(std::stol(entry.path().filename().string()));
    if (::sched_setaffinity(tid, sizeof(limited), &limited) != 0 && errno != ESRCH) {
      return ErrnoError("sched_setaffinity " + std::to_string(tid), errno);
    }
  }
  if (ec) return Error("read " + (proc / "self/task").string() + ": " + ec.message());
  return taken;
}

}  // namespace travik
