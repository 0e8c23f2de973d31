// frame.h — what the two scoring plugins share: the Linux-only check with its log line, and
// the value of one signature with its marks.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/plugin/plugin_host.h"

namespace zoral::plugins::scoring {

// True for a Linux host; otherwise logs the wrong-platform line under `target` and gives false.
bool is_linux_host(const PluginHost& host, std::string_view target);

// The signature's severity when it counts with these marks (Signature::is_triggered), else 0.
std::int32_t signature_value(const Signature& signature, const Signature::MarkList& marks);

}  // namespace zoral::plugins::scoring
