// frame.h — what the two scoring plugins share: the Linux-only check with its log line, and
// the question whether a signature counts with its marks.
#pragma once

#include <string_view>

#include "core/plugin/plugin_host.h"

namespace zoral::plugins::scoring {

// True for a Linux host; otherwise logs the wrong-platform line under `target` and gives false.
bool is_linux_host(const PluginHost& host, std::string_view target);

// Whether the signature's severity counts with these marks: when it has at least one.
bool is_triggered(const Signature& signature, const Signature::MarkList& marks);

}  // namespace zoral::plugins::scoring
