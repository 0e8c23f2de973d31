// dashboard.h — the full-screen status dashboard: a refreshing view of the
// agent's state and two running histories (CPU and memory of the agent),
// until the user presses q or Ctrl+C.
#pragma once

#include "ctl/common/ctl_env.h"

namespace travik::ctl {

// Takes over the terminal and gives it back when the user quits; a snapshot
// every `interval_ms` milliseconds (1000 when not positive).
void startTUI(const CtlEnv& env, int interval_ms);

}  // namespace travik::ctl
