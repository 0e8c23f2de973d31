// persistent_state.h — the part of the shared state that survives a restart in one JSON
// file: waiting results, the IP-address table, the report counter, the live configuration
// and the time of the last queue dump.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/error/result.h"
#include "server/engine/host_context.h"
#include "server/engine/live_config.h"

namespace zoral::server {

// first-level key → second-level key → texts; sorted, as the file holds it
using IpAddressMap = std::map<std::string, std::map<std::string, std::set<std::string>>>;

struct PersistentSharedState {
  std::vector<NewMarkReport> marks;
  std::vector<OutgoingRequest> requests;
  IpAddressMap ip_addresses;
  uint64_t reports_counter = 0;
  std::vector<SolvaneFileVerdictReport> solvane_verdicts;
  std::map<std::string, LiveConfigValue> live_config;
  std::optional<std::chrono::system_clock::time_point> last_queue_dump_at;

  // Compact JSON, the seven keys in order. A time before 1970 is written as the epoch.
  std::string to_json() const;
  // Reads the object (or the seven values as an array). A structural fault (not an object or
  // array, a key missing or repeated) fails the whole; a value of the wrong kind leaves its key
  // at its default, and one live-configuration or IP-address entry that cannot be read is
  // skipped: each is named in `skipped`.
  static Result<PersistentSharedState> from_json(std::string_view text, std::vector<std::string>* skipped = nullptr);
};

// Forward maps and their reverse index per first-level key, each behind its own lock.
class IpAddressTable {
 public:
  void load(const IpAddressMap& file);
  IpAddressMap export_forward() const;
  // Second-level keys whose set holds `text`, for one first-level key.
  std::set<std::string> reverse(const std::string& first, const std::string& text) const;

 private:
  struct Entry {
    mutable std::shared_mutex forward_mu;
    std::unordered_map<std::string, std::unordered_set<std::string>> forward;
    mutable std::shared_mutex reverse_mu;
    std::unordered_map<std::string, std::unordered_set<std::string>> reverse;
  };
  mutable std::shared_mutex mu_;
  std::unordered_map<std::string, std::unique_ptr<Entry>> entries_;
};

}  // namespace zoral::server
