// resources.h — the engine's input-queue memory limit, written into its
// "default.toml" before it starts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "edr/core/error.h"
#include "edr/core/host_paths.h"
#include "edr/plugins/zoral/config.h"

namespace travik::zoral {

inline constexpr uint64_t kDefaultMinimumBytes = 209715200;  // 200 MiB

// MemTotal of a meminfo file in bytes; none when it cannot be read.
std::optional<uint64_t> HostMemTotalBytes(const std::filesystem::path& meminfo);

// `min` (or 200 MiB) plus `dyn` per cent of `total`, in whole hundredths;
// unsigned 64-bit arithmetic.
uint64_t ZoralMemoryLimit(const ZoralResourcesMemoryConfig& memory, std::optional<uint64_t> total);

// Sets core.engine.queue.global_in_memory_capacity{,_kind} in
// `configDir`/"default.toml", keeping every other key; the file is replaced
// through "default.toml.tmp" and the old one kept as "default.toml.old".
// Never creates the file. The new file has the tables as sections indented two
// spaces per level, each table's plain keys sorted before its sub-tables;
// comments and the former layout are not kept.
Result<void> SetupZoralResourcesConfig(const std::filesystem::path& configDir, const ZoralResourcesConfig& resources,
                                       const std::filesystem::path& meminfo = DefaultHostPaths().proc / "meminfo");

// The same; a failure is only a warning, the engine starts all the same.
void SetupZoralResources(const std::filesystem::path& configDir, const ZoralResourcesConfig& resources,
                         const std::filesystem::path& meminfo = DefaultHostPaths().proc / "meminfo");

}  // namespace travik::zoral
