// local_commands.h — the local control socket: the CtlService on a unix socket
// that only root may use. The socket file is made 0600 and every connection's
// peer is checked (SO_PEERCRED); calls from any other user are answered with
// PERMISSION_DENIED.
#pragma once

#include <grpcpp/grpcpp.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

#include "edr/core/error.h"
#include "ipc.grpc.pb.h"

namespace travik::ctlserver {

// What the control socket asks of the running agent.
class ControlTarget {
 public:
  virtual ~ControlTarget() = default;
  virtual proto::StatusCommandResult GetStatus() = 0;
  virtual Result<void> LocalConfigUpdate(const std::string& config_path, const std::string& signature_path) = 0;
  virtual Result<void> WakeAgentUpdate() = 0;
  virtual Result<void> SetNetworkIsolation(bool enabled) = 0;
  virtual void UpdateEventStatus(int32_t event_type, bool enable) = 0;
  virtual Result<void> UpdateLoadedPlugins(const std::string& name, bool enable) = 0;
};

class LocalCommandsWorker final : public proto::CtlService::Service {
 public:
  explicit LocalCommandsWorker(ControlTarget& target) : target_(target) {}
  ~LocalCommandsWorker() override;

  // Removes whatever is at `path`, binds a 0600 socket there and serves it on
  // a thread of its own. Failures are logged and returned.
  Result<void> ListenAndServeLocal(const std::filesystem::path& path);
  // Closes the listener and every connection.
  void OnTerminate();

  grpc::Status GetStatus(grpc::ServerContext*, const proto::StatusCommand*, proto::StatusCommandResult*) override;
  grpc::Status Update(grpc::ServerContext*, const proto::UpdateCommand*, proto::UpdateCommandResult*) override;
  grpc::Status SetNetworkIsolation(grpc::ServerContext*, const proto::SetNetworkIsolationCommand*,
                                   proto::SetNetworkIsolationResult*) override;
  grpc::Status EnableEvents(grpc::ServerContext*, const proto::EnableEventsCommand*,
                            proto::EnableEventsCommandResult*) override;
  grpc::Status DisableEvents(grpc::ServerContext*, const proto::DisableEventsCommand*,
                             proto::DisableEventsCommandResult*) override;
  grpc::Status EnableModules(grpc::ServerContext*, const proto::EnableModulesCommand*,
                             proto::EnableModulesCommandResult*) override;
  grpc::Status DisableModules(grpc::ServerContext*, const proto::DisableModulesCommand*,
                              proto::DisableModulesCommandResult*) override;

 private:
  void AcceptLoop(std::stop_token stop);

  ControlTarget& target_;
  std::unique_ptr<proto::CtlService::Service> deny_;
  std::unique_ptr<grpc::Server> server_;       // connections of root
  std::unique_ptr<grpc::Server> denyServer_;   // everyone else
  int listenFd_ = -1;
  std::jthread acceptor_;
};

}  // namespace travik::ctlserver
