#include "server/globals.h"

#include <nlohmann/json.hpp>

namespace zoral::server {

DupMachineIdHeartbeat DupMachineIdHeartbeat::from(DupMachineId source) {
  DupMachineIdHeartbeat out;
  out.dup_by_hostnames = std::move(source.values_by_key);
  out.dup_by_boot_times = std::move(source.dup_by_boot_times);
  return out;
}

std::string DupMachineIdHeartbeat::to_json() const {
  nlohmann::json hostnames = nlohmann::json::object();
  for (const auto& [key, values] : dup_by_hostnames) {
    hostnames[key] = nlohmann::json::array();
    for (const auto& v : values) hostnames[key].push_back(v);
  }
  nlohmann::json boot_times = nlohmann::json::array();
  for (const auto& v : dup_by_boot_times) boot_times.push_back(v);
  // Written member by member: a JSON object would sort the two keys the other way round.
  auto text = [](const nlohmann::json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); };
  return "{\"dup_by_hostnames\":" + text(hostnames) + ",\"dup_by_boot_times\":" + text(boot_times) + "}";
}

}  // namespace zoral::server
