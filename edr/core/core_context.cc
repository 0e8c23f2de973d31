#include "edr/core/core_context.h"

#include <thread>

#include "edr/core/host_paths.h"
#include "edr/core/log.h"

namespace travik {

HashType HashMode::EndpointEnum() const {
  if (name == "md5") return HashType::kMd5;
  if (name == "sha1") return HashType::kSha1;
  if (name == "sha512") return HashType::k512;
  return HashType::k256;
}

bool RunModeFlags::IsSetNamed(std::string_view name, int64_t flag) const {
  if (!IsSet(flag)) return false;
  log::Info("{} enabled", name);
  return true;
}

RuntimeOptions::RuntimeOptions(const HostPaths& paths)
    : MaxProcs(static_cast<int>(std::thread::hardware_concurrency())),
      MaxWorkers(MaxProcs),
      ConfigPath(paths.config),
      ConfigSignPath(paths.config_sign),
      WorkingDir(paths.working_dir),
      MachineIdPath(paths.machine_id),
      PluginsDir(paths.plugins_dir),
      FiltersDir(paths.filters_dir) {}

Context::Context() {
  Program.WorkPool = std::make_shared<WorkPool>("program_pool");
  Program.Console = std::make_shared<travik::Console>();
  Program.Console->AutoYes = true;
}

std::shared_ptr<SystemState> Context::InitSystemState(const RunOptions& options, const SystemStateFactory& make) {
  SystemStateModel = make ? make(Runtime.SystemHashMode.EndpointEnum()) : nullptr;
  Run = options;
  return SystemStateModel;
}

std::string Context::GetCertName() const {
  std::lock_guard lk(mu_);
  return cert_name_;
}

void Context::SetCertName(std::string name) {
  std::lock_guard lk(mu_);
  cert_name_ = std::move(name);
}

std::shared_ptr<ManagementClients> Context::Clients() const {
  std::lock_guard lk(mu_);
  return clients_;
}

void Context::SetClients(std::shared_ptr<ManagementClients> clients) {
  std::lock_guard lk(mu_);
  clients_ = std::move(clients);
}

}  // namespace travik
