// live_config.h — named values an operator reads, sets and removes while the engine runs;
// four keys switch plugins off from the next batch on. Kept in the persistent state.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "core/serde/value.h"

namespace zoral::server {

class LiveConfigValue {
 public:
  using Array = std::vector<std::string>;
  using Variant = std::variant<std::string, Array, bool, int64_t, double>;

  explicit LiveConfigValue(Variant v) : v_(std::move(v)) {}

  // None for an unknown type name ("string", "array", "boolean", "integer", "float") or a
  // text that does not parse for it.
  static std::optional<LiveConfigValue> from_str(std::string_view type, std::string_view text);
  // String replaced, Array appended, the others reparsed; none (unchanged) when it does not parse.
  std::optional<LiveConfigValue> update_set(std::string_view text);
  bool matches_type(std::string_view type) const { return type == type_name(); }
  std::unordered_set<std::string> unwrap_hashset_or_empty() const;

  std::string_view type_name() const;
  std::string_view kind_name() const;  // "String", "Array", …
  std::string debug() const;           // Integer(5)
  const Variant& get() const { return v_; }
  friend bool operator==(const LiveConfigValue&, const LiveConfigValue&) = default;

  // {"Array":["a"]}; a non-finite Float is written as null.
  void write_json(std::string& out) const;
  // The same form; the error text says what is wrong.
  static std::optional<LiveConfigValue> read_json(const serde::Value& v, std::string& error);

 private:
  Variant v_;
};

struct PluginsLiveConfig {
  std::unordered_set<std::string> disabled_signatures;
  std::unordered_set<std::string> disabled_helpers;
  std::unordered_set<std::string> disabled_adapters;
  std::unordered_set<std::string> disabled_scorings;
};

using ValuePair = std::pair<std::optional<LiveConfigValue>, std::optional<LiveConfigValue>>;

class LiveConfig {
 public:
  std::optional<LiveConfigValue> get(const std::string& key) const;
  // (new value or none, previous value or none)
  ValuePair update(std::string_view type, const std::string& key, std::string_view text);
  ValuePair remove(const std::string& key, std::optional<std::string_view> text);
  PluginsLiveConfig for_plugins() const;

  std::unordered_map<std::string, LiveConfigValue> snapshot() const;
  // Every entry at once (a restore): each replaces the value under its key.
  void insert_all(std::map<std::string, LiveConfigValue> entries);

 private:
  mutable std::shared_mutex mu_;
  std::unordered_map<std::string, LiveConfigValue> map_;
};

}  // namespace zoral::server
