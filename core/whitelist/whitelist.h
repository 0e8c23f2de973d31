// whitelist.h — the engine-wide whitelist of known-good domains, hashes and
// certificate subjects, loaded from a global and a local YAML file and merged.
// Shared by every host context through one handle; a reload publishes a whole
// new whitelist, which readers pick up at their next snapshot.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "core/error/result.h"
#include "core/rules/snapshot.h"

namespace zoral::whitelist {

using TextSet = std::unordered_set<std::string>;

struct Hashes {
  TextSet md5, sha1, sha256;
};

struct Whitelist {
  TextSet domains;
  Hashes hashes;
  TextSet subjects;  // lower-cased; "issuers" is accepted for it in the files

  // Multi-line debug form for the reload log.
  std::string debug_text() const;
};

struct WhitelistYml {
  // Reads both files (either may be absent), merges them and lower-cases the
  // subjects; the first error (a ConfigError) ends the load.
  static Result<Whitelist> from_files(const std::optional<std::string>& global_path,
                                      const std::optional<std::string>& local_path);
  // Whether one file reads as a whitelist document; nothing is logged or kept.
  static Result<void> check_file(const std::string& path);
};

// The one shared whitelist: readers take `load()` once per batch.
using SharedWhitelist = rules::Snapshot<Whitelist>;
using WhitelistHandle = rules::SnapshotHandle<Whitelist>;

// Start-up: an unreadable whitelist is logged ("Unable to load whitelist: …")
// and the engine goes on with an empty one.
WhitelistHandle load_at_startup(const std::optional<std::string>& global_path,
                                const std::optional<std::string>& local_path);

}  // namespace zoral::whitelist
