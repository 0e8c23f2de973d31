// scoring.h — the two scoring plugins of Linux hosts: `Simple` weighs every signature the host
// knows, `UserSigma` only the user Sigma rules loaded at run time. The loader registers them
// under "simple" and "user_sigma".
#pragma once

#include <memory>

#include "core/plugin/plugin.h"

namespace zoral::plugins::scoring {

std::unique_ptr<Scoring> make_simple();
std::unique_ptr<Scoring> make_user_sigma();

}  // namespace zoral::plugins::scoring
