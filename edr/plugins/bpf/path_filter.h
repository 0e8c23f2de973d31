// path_filter.h — path rules of the configuration turned into the kernel's
// longest-prefix tries: watched and ignored prefixes with per-rule event
// masks, and the read filters of sensitive files.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "edr/core/error.h"

struct bpf_object;

namespace travik::bpf {

// Comma-separated operation names, e.g. "exec,fork".
struct OperationsList {
  std::string Text;
  // OR of the bits of the names found in `table` (names compared lower-cased).
  uint32_t ToFlagsConfig(const std::map<std::string, uint32_t>& table) const;
};

struct WatchPoint {
  std::string Path;
  OperationsList Operations;
  bool AsMount = false;
  bool Recursive = false;
  // The point itself, then (recursive, not a mount) every directory below it.
  std::vector<WatchPoint> Expand() const;
};

struct ReadFilter {
  std::string Prefix, Suffix, Contains;
};

struct PathFilterRules {
  std::vector<WatchPoint> Ignore, Watch;
  std::vector<ReadFilter> Read;
};

struct PathFilterConfig {
  PathFilterRules Rules;
};

struct TrieValue {
  uint32_t Mask = 0;
  int32_t Decision = 0;  // 2 watch, 1 ignore
};

// Existing paths matching a shell-style pattern.
Result<std::vector<std::string>> getMatchingPaths(const std::string& pattern);

// Writes every pattern's paths into the named trie; rejected entries are
// logged and skipped.
Result<void> SetUpFiltering(bpf_object* module, const std::string& trie_map, const std::map<std::string, TrieValue>& paths);
Result<void> SetUpReadFiltering(bpf_object* module, const std::vector<ReadFilter>& filters);

}  // namespace travik::bpf
