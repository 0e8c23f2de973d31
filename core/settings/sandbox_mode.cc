#include "core/settings/sandbox_mode.h"

#include <atomic>

namespace zoral::settings {
namespace {
std::atomic<bool> g_drovel{false};
}  // namespace

void set_drovel_mode(bool enabled) { g_drovel.store(enabled); }
bool drovel_mode_enabled() { return g_drovel.load(); }

}  // namespace zoral::settings
