// max_procs.h — the agent's processor limit: every thread of the process is
// kept to the first N processors it may run on, so at most N run at once.
#pragma once

#include <filesystem>

#include "edr/core/error.h"
#include "edr/core/host_paths.h"

namespace travik {

// Limits every thread of the process (and the threads they start later) to
// `max_procs` of the processors it is allowed now. A limit below 1, or not
// below the number of allowed processors, changes nothing. Returns the number
// of processors in use afterwards.
Result<int> LimitProcessors(int max_procs, const std::filesystem::path& proc = DefaultHostPaths().proc);

}  // namespace travik
