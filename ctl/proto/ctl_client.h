// ctl_client.h — the control tool's client of the agent's control socket
// (CtlService over plain gRPC on a unix socket). The connection is made
// lazily: creating the client never waits, so commands that only touch files
// run without an agent, and a request fails at once when the agent is not
// there instead of waiting for its deadline.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <grpcpp/support/status.h>

#include "ctl/common/ctl_env.h"
#include "edr/core/error.h"
#include "ipc.pb.h"

namespace travik::ctl {

class CtlServiceClient {
 public:
  virtual ~CtlServiceClient() = default;
  virtual Result<proto::StatusCommandResult> GetStatus(Deadline deadline) = 0;
  virtual Result<void> Update(Deadline deadline, const proto::UpdateCommand& request) = 0;
  virtual Result<void> SetNetworkIsolation(Deadline deadline, bool enabled) = 0;
  virtual Result<void> EnableEvents(Deadline deadline, const std::vector<int32_t>& events) = 0;
  virtual Result<void> DisableEvents(Deadline deadline, const std::vector<int32_t>& events) = 0;
  virtual Result<void> EnableModules(Deadline deadline, const std::vector<std::string>& modules) = 0;
  virtual Result<void> DisableModules(Deadline deadline, const std::vector<std::string>& modules) = 0;
};

// A client of the socket at `socket_path` ("unix:<path>"); fails only when
// the target cannot be used.
Result<std::unique_ptr<CtlServiceClient>> GetCtlServiceClient(const std::filesystem::path& socket_path);

// "rpc error: code = <Code> desc = <message>", the text of a failed request.
std::string RpcErrorText(const grpc::Status& status);

}  // namespace travik::ctl
