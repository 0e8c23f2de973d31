#include "edr/state/docker.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include "edr/core/utf8_text.h"
#include "edr/state/system_state.h"

namespace travik::state {
namespace lx = qor::xdr::endpoint::linux;

namespace {
size_t Collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}
std::string Text(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? ValidUtf8(it->get<std::string>()) : std::string();
}
int64_t Int(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_number() ? it->get<int64_t>() : 0;
}
}  // namespace

Result<std::string> DockerClient::Get(const std::string& path, std::chrono::milliseconds timeout) const {
  // Without the socket there is no engine: answer at once.
  struct stat st;
  if (::stat(socket_.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
    return Error("Docker Engine socket not found: " + socket_.string());
  }
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return Error("unable to start an HTTP client");
  std::string body;
  const std::string url = "http://localhost" + path;
  curl_easy_setopt(curl.get(), CURLOPT_UNIX_SOCKET_PATH, socket_.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  CURLcode rc = curl_easy_perform(curl.get());
  if (rc != CURLE_OK) return Error(std::string("Docker Engine request failed: ") + curl_easy_strerror(rc));
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) return Error("Docker Engine answered " + std::to_string(status) + " for " + path);
  return body;
}

Result<void> DockerClient::ReloadContainersCache(std::chrono::milliseconds timeout) {
  auto list = Get("/containers/json", timeout);
  if (!list) {
    SetCacheForTesting({});
    return list.error();
  }
  auto summaries = nlohmann::json::parse(*list, nullptr, false);
  if (!summaries.is_array()) return Error("Docker Engine sent an unreadable container list");
  std::vector<ContainerState> cache;
  for (const auto& summary : summaries) {
    const std::string id = Text(summary, "Id");
    auto inspect = Get("/containers/" + id + "/json", timeout);
    if (!inspect) continue;  // gone meanwhile
    auto details = nlohmann::json::parse(*inspect, nullptr, false);
    int64_t pid = details.is_object() && details.contains("State") ? Int(details["State"], "Pid") : 0;
    cache.push_back({summary, pid});
  }
  SetCacheForTesting(std::move(cache));
  return Ok();
}

void DockerClient::SetCacheForTesting(std::vector<ContainerState> cache) {
  std::unique_lock lk(container_cache_lock_);
  container_cache_ = std::move(cache);
}

lx::DockerContainer DockerClient::MakeEndpointContainer(const ContainerState& state) {
  const auto& c = state.Container;
  lx::DockerContainer m;
  m.set_id(Text(c, "Id"));
  if (auto it = c.find("Names"); it != c.end() && it->is_array()) {
    for (const auto& n : *it) {
      if (n.is_string()) m.add_names(ValidUtf8(n.get<std::string>()));
    }
  }
  m.set_image(Text(c, "Image"));
  m.set_image_id(Text(c, "ImageID"));
  m.set_command(Text(c, "Command"));
  m.set_created(Int(c, "Created"));
  m.set_size_rw(Int(c, "SizeRw"));
  m.set_size_root_fs(Int(c, "SizeRootFs"));
  m.set_state(Text(c, "State"));
  m.set_status(Text(c, "Status"));
  if (auto it = c.find("Ports"); it != c.end() && it->is_array()) {
    for (const auto& p : *it) {
      auto* port = m.add_ports();
      port->set_ip(Text(p, "IP"));
      port->set_private_port(static_cast<uint32_t>(Int(p, "PrivatePort")));
      port->set_public_port(static_cast<uint32_t>(Int(p, "PublicPort")));
      port->set_type(Text(p, "Type"));
    }
  }
  if (auto it = c.find("Mounts"); it != c.end() && it->is_array()) {
    for (const auto& mp : *it) {
      auto* mount = m.add_mounts();
      mount->set_mount_type(Text(mp, "Type"));
      mount->set_name(Text(mp, "Name"));
      mount->set_source(Text(mp, "Source"));
      mount->set_destination(Text(mp, "Destination"));
      mount->set_driver(Text(mp, "Driver"));
      mount->set_mode(Text(mp, "Mode"));
      auto rw = mp.find("RW");
      mount->set_rw(rw != mp.end() && rw->is_boolean() && rw->get<bool>());
      mount->set_propagation(Text(mp, "Propagation"));
    }
  }
  return m;
}

Result<std::optional<lx::DockerContainer>> DockerClient::CheckCacheContains(const ProcessRef& record) {
  auto system = system_.lock();
  if (!system || !record) return std::optional<lx::DockerContainer>();
  const lx::Namespaces root = system->GetRootNamespaces();
  ProcessRef current = record;
  // Bounded: a parent chain never holds more records than the table.
  for (int steps = 0; steps < 65536; ++steps) {
    if (current->EndpointProcess().process_id() == 1) return std::optional<lx::DockerContainer>();
    auto parent = current->Parent();
    if (!parent) return parent.error();
    const auto& pm = (*parent)->EndpointProcess();
    // A parent without namespace facts (or the root record) counts as the host.
    const bool host_side = !pm.has_linux() || !pm.linux().has_namespaces() ||
                           (pm.linux().namespaces().mnt() == root.mnt() && pm.linux().namespaces().pid() == root.pid());
    if (host_side) {
      std::shared_lock lk(container_cache_lock_);
      for (const auto& entry : container_cache_) {
        if (entry.InitProcess == current->EndpointProcess().process_id()) return std::optional(MakeEndpointContainer(entry));
      }
      return std::optional<lx::DockerContainer>();
    }
    if (*parent == current) break;
    current = *parent;
  }
  return std::optional<lx::DockerContainer>();
}

std::pair<lx::DockerContainer, bool> DockerClient::Contains(const ProcessRef& record) {
  auto found = CheckCacheContains(record);
  if (!found || !*found) return {lx::DockerContainer(), false};
  return {**found, true};
}

}  // namespace travik::state
