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
  nlohmann::json out = nlohmann::json::object();
  out["dup_by_hostnames"] = std::move(hostnames);
  out["dup_by_boot_times"] = std::move(boot_times);
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace zoral::server
