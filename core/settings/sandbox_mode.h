// sandbox_mode.h — the process-wide sandbox ("drovel") mode, set once at server start.
#pragma once

namespace zoral::settings {

void set_drovel_mode(bool enabled);
bool drovel_mode_enabled();

}  // namespace zoral::settings
