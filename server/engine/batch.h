// batch.h — one batch of a host's events as it arrived on an events line: the whole line,
// split on demand into command word, monitor, cert name, machine id and raw events.
// Holds the engine's batch until the event records provide theirs, which replaces this file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zoral::server {

class Batch {
 public:
  // Whether `line` splits into the five fields an events line needs (at least four spaces).
  static bool has_five_fields(std::string_view line);
  // Precondition: has_five_fields(line).
  static Batch from_string(std::string line) { return Batch(std::move(line)); }

  std::string_view monitor() const { return field(1); }
  std::string_view cert_name() const { return field(2); }
  std::string_view machine_id() const { return field(3); }
  std::string_view raw_events() const;  // without trailing line feeds
  std::optional<std::string> first_event_id() const;
  uint64_t count_events() const;
  // (event count, size in bytes) for the queue's limits.
  std::pair<uint64_t, uint64_t> calculate_size() const { return {count_events(), line_.size()}; }
  const std::string& line() const { return line_; }

 private:
  explicit Batch(std::string line) : line_(std::move(line)) {}
  std::string_view field(int k) const;

  std::string line_;
};

}  // namespace zoral::server
