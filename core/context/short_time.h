// short_time.h — signatures whose marks expire sooner than the defaults, in every mode.
#pragma once

#include <cstdint>
#include <string_view>

namespace zoral::context {

inline constexpr std::uint64_t kShortMarkTtlSecs = 300;
inline constexpr std::uint64_t kShortActiveTtlSecs = 60;

// Exact byte comparison of the name.
bool is_short_time_signature(std::string_view name);

}  // namespace zoral::context
