// edr_context.h — the agent context: the core context plus the agent's machine
// id and version, serving as the endpoint information every server call uses.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "edr/core/core_context.h"
#include "edr/core/error.h"
#include "edr/pipeline/endpoint_info.h"

namespace travik {

class EDRContext final : public EndpointInfo {
 public:
  explicit EDRContext(Context& core);

  Context& Core() const { return core_; }

  // Reads the machine-id file, or makes one holding a new random id.
  Result<void> initMachineId(const std::filesystem::path& path);
  Result<void> ChangeMachineId(const std::filesystem::path& path, const std::string& id);

  std::string GetCodeSignCert() const override;
  std::string GetMachineId() const override;
  RunModeFlags GetRunFlags() const override { return core_.Run.Flags; }
  int64_t GetSignatureLength() const override;
  std::string GetVersion() const override { return Version; }
  void SetNetworkIsolation(bool on) override;
  bool NetworkIsolation() const;

  std::string Version;

 private:
  Context& core_;
  mutable std::mutex mu_;
  std::string machineId_;
  bool networkIsolation_ = false;
};

}  // namespace travik
