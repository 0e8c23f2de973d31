// sigma_mappers.h — the process-wide field mappers handed to the Sigma rule compiler: per
// platform (Windows, Linux, macOS) seven optional tables. Only the Linux protobuf tables are
// filled, with copies of the Linux lookup tables.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "plugins/lin/table_types.h"

namespace zoral::plugins::lin {

struct PlatformMappers {
  std::optional<CategoryTable> internal_categories;  // engine events: category to event names
  std::optional<ShortcutTable> internal_shortcuts;   // engine events: event name to shortcuts
  std::optional<CategoryTable> proto_categories;     // agent events
  std::optional<ShortcutTable> proto_shortcuts;      // agent events
  std::optional<HelperTable> helpers_first;
  std::optional<HelperTable> helpers_second;
  std::optional<GlobalsTable> globals;
};

struct SigmaMappers {
  // Indexed by the rule's platform number.
  static constexpr std::size_t kWindows = 0, kLinux = 1, kMacos = 2;
  std::array<PlatformMappers, 3> platforms;
};

// Built once on first use (concurrent first users wait), then read without locks.
const SigmaMappers& SIGMA_MAPPERS();

}  // namespace zoral::plugins::lin
