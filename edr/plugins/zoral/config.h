// config.h — the engine link's settings, read by key from the `config`
// section of its plugin file. Every key is optional.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "edr/core/error.h"

namespace travik::zoral {

struct ZoralResourcesMemoryConfig {
  std::optional<uint64_t> MinimumBytes;    // `min`; absent: 200 MiB
  std::optional<uint8_t> DynamicPercents;  // `dyn`: share of the host's memory on top
};

struct ZoralResourcesConfig {
  std::optional<ZoralResourcesMemoryConfig> Memory;  // `memory`
};

struct zoralPluginConfig {
  std::string ZoralPath;  // `zoral_path`: the engine program
  std::string UnixPath;   // `unix_path`: the engine's gRPC socket (its `pb_socket`)
  std::string ConfigDir;  // `configuration`: passed after "-c", holds "default.toml"
  bool RunZoral = false;  // `run_zoral_on_start`
  // `shutdown_timeout_ms`: how long the engine's stop may take before it is
  // killed; the engine is told the same, so it drains less and dumps in time.
  std::optional<uint64_t> ShutdownTimeoutMs;
  std::optional<ZoralResourcesConfig> Resources;  // `resources`; absent leaves "default.toml" alone
};

// A value of the wrong type is an error naming the key; null counts as absent.
Result<zoralPluginConfig> DecodeZoralPluginConfig(const nlohmann::json& section);

}  // namespace travik::zoral
