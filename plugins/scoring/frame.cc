#include "plugins/scoring/frame.h"

#include <fmt/format.h>

#include "core/logging/log.h"

namespace zoral::plugins::scoring {
namespace {

std::string_view platform_name(Platform p) {
  switch (p) {
    case Platform::Windows: return "Windows";
    case Platform::Linux: return "Linux";
    case Platform::Macos: return "Macos";
  }
  return "Windows";
}

}  // namespace

bool is_linux_host(const PluginHost& host, std::string_view target) {
  if (host.platform() == Platform::Linux) return true;
  if (log::enabled(log::Level::Error))
    log::event(log::Level::Error,
               fmt::format("[machine_id: {}] Failed to invoke scoring: wrong platform, expected: {}, got: {}",
                           host.machine_id(), "Linux", platform_name(host.platform())),
               {}, std::source_location::current(), target);
  return false;
}

std::int32_t signature_value(const Signature& signature, const Signature::MarkList& marks) {
  return signature.is_triggered(marks) ? signature.severity(marks) : 0;
}

}  // namespace zoral::plugins::scoring
