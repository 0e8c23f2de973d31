// docker.h — names the Docker container a process runs in, from a cache of
// the host's containers read over the Docker Engine API's unix socket.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "edr/core/error.h"
#include "edr/state/process.h"
#include "qor/xdr/endpoint/linux/linux.pb.h"

namespace travik {
class SystemState;
}

namespace travik::state {

struct ContainerState {
  nlohmann::json Container;  // the Engine API's container summary
  int64_t InitProcess = 0;   // host pid of the container's first process
};

class DockerClient {
 public:
  DockerClient(std::filesystem::path socket, std::weak_ptr<SystemState> system)
      : socket_(std::move(socket)), system_(std::move(system)) {}

  std::pair<qor::xdr::endpoint::linux::DockerContainer, bool> Contains(const ProcessRef& record);
  Result<std::optional<qor::xdr::endpoint::linux::DockerContainer>> CheckCacheContains(const ProcessRef& record);
  static qor::xdr::endpoint::linux::DockerContainer MakeEndpointContainer(const ContainerState& state);

  // Lists the running containers and their first processes. Without a socket
  // it answers at once with an error and an empty cache.
  Result<void> ReloadContainersCache(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  void SetCacheForTesting(std::vector<ContainerState> cache);

  // One GET over the socket; the body or an error.
  Result<std::string> Get(const std::string& path, std::chrono::milliseconds timeout) const;

 private:
  std::filesystem::path socket_;
  std::weak_ptr<SystemState> system_;
  std::shared_mutex container_cache_lock_;
  std::vector<ContainerState> container_cache_;
};

}  // namespace travik::state
