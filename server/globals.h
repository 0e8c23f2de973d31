// globals.h — the record of machine ids that look shared by several hosts, and the form the
// heartbeat reply carries.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace zoral::server {

struct DupMachineId {
  std::unordered_map<std::string, std::string> last_value;                          // key → last value
  std::unordered_map<std::string, std::unordered_set<std::string>> values_by_key;   // once a key's value changed
  std::unordered_set<std::string> dup_by_boot_times;                                // keys flagged by boot time
  std::unordered_set<std::string> dup_values;
  std::unordered_set<std::string> dup_keys;
};

struct DupMachineIdHeartbeat {
  std::unordered_map<std::string, std::unordered_set<std::string>> dup_by_hostnames;
  std::unordered_set<std::string> dup_by_boot_times;

  static DupMachineIdHeartbeat from(DupMachineId source);
  // {"dup_by_hostnames":{key:[...]},"dup_by_boot_times":[...]}
  std::string to_json() const;
};

}  // namespace zoral::server
