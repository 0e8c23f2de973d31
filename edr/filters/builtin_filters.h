// builtin_filters.h — the agent's own negative filter text: events that are
// frequent and harmless on ordinary Linux hosts, dropped before they reach the
// engine and the upload queue.
#pragma once

#include <string_view>

namespace travik::filters {

extern const std::string_view builtinNegativeFilters;

}  // namespace travik::filters
