// local_commands.cc — the control socket's listener, peer check and methods.
#include "edr/ctlserver/local_commands.h"

#include <grpcpp/server_posix.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "edr/core/log.h"

namespace travik::ctlserver {
namespace {

grpc::Status Failed(const Error& err) { return grpc::Status(grpc::StatusCode::UNKNOWN, err.message()); }

const grpc::Status& Denied() {
  static const grpc::Status st(grpc::StatusCode::PERMISSION_DENIED, "the control socket serves root only");
  return st;
}

// Answers every method of a connection whose peer is not root.
class DenyService final : public proto::CtlService::Service {
 public:
  grpc::Status GetStatus(grpc::ServerContext*, const proto::StatusCommand*, proto::StatusCommandResult*) override {
    return Denied();
  }
  grpc::Status Update(grpc::ServerContext*, const proto::UpdateCommand*, proto::UpdateCommandResult*) override {
    return Denied();
  }
  grpc::Status SetNetworkIsolation(grpc::ServerContext*, const proto::SetNetworkIsolationCommand*,
                                   proto::SetNetworkIsolationResult*) override {
    return Denied();
  }
  grpc::Status EnableEvents(grpc::ServerContext*, const proto::EnableEventsCommand*,
                            proto::EnableEventsCommandResult*) override {
    return Denied();
  }
  grpc::Status DisableEvents(grpc::ServerContext*, const proto::DisableEventsCommand*,
                             proto::DisableEventsCommandResult*) override {
    return Denied();
  }
  grpc::Status EnableModules(grpc::ServerContext*, const proto::EnableModulesCommand*,
                             proto::EnableModulesCommandResult*) override {
    return Denied();
  }
  grpc::Status DisableModules(grpc::ServerContext*, const proto::DisableModulesCommand*,
                              proto::DisableModulesCommandResult*) override {
    return Denied();
  }
};

std::unique_ptr<grpc::Server> BuildServer(grpc::Service* service) {
  grpc::ServerBuilder builder;
  builder.RegisterService(service);
  return builder.BuildAndStart();
}

}  // namespace

LocalCommandsWorker::~LocalCommandsWorker() { OnTerminate(); }

Result<void> LocalCommandsWorker::ListenAndServeLocal(const std::filesystem::path& path) {
  ::unlink(path.c_str());
  auto fail = [&](const Error& err) -> Result<void> {
    log::Err("Unable to create unix socket {}: {}", path.string(), err.message());
    return err;
  };
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof(addr.sun_path)) return fail(Error("socket path too long"));
  std::memcpy(addr.sun_path, path.c_str(), path.native().size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(ErrnoError("socket", errno));
  // The socket inode's mode is what bind gives the file: 0600 from the start,
  // with no window in which others could connect.
  if (::fchmod(fd, 0600) != 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 64) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(ErrnoError("listen unix " + path.string(), err));
  }
  listenFd_ = fd;
  log::Info("Starting local gRPC command listener on {}", path.string());
  server_ = BuildServer(this);
  deny_ = std::make_unique<DenyService>();
  denyServer_ = BuildServer(deny_.get());
  if (!server_ || !denyServer_) {
    log::Err("Failed to start local gRPC server: {}", "unable to build the server");
    return Error("unable to build the local gRPC server");
  }
  acceptor_ = std::jthread([this](std::stop_token stop) { AcceptLoop(stop); });
  return Ok();
}

void LocalCommandsWorker::AcceptLoop(std::stop_token stop) {
  bool failing = false;
  while (!stop.stop_requested()) {
    pollfd p{listenFd_, POLLIN, 0};
    const int n = ::poll(&p, 1, 200);
    if (n < 0 && errno != EINTR) {
      log::Err("Failed to start local gRPC server: {}", ErrnoError("poll", errno).message());
      return;
    }
    if (n <= 0) continue;
    const int conn = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (conn < 0) {
      const int err = errno;
      if (err == EAGAIN || err == EINTR) continue;
      // Out of descriptors the connection stays pending and poll reports it again at once:
      // pause instead of spinning, and log the spell once.
      if (!failing) log::Err("Unable to accept a control connection, retrying: {}", ErrnoError("accept", err).message());
      failing = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    failing = false;
    ucred cred{};
    socklen_t len = sizeof(cred);
    const bool root = ::getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == 0;
    // The peer's credentials are fixed when it connects, so every call on the
    // connection is served (or refused) as its peer.
    grpc::AddInsecureChannelFromFd(root ? server_.get() : denyServer_.get(), conn);
  }
}

void LocalCommandsWorker::OnTerminate() {
  if (acceptor_.joinable()) {
    acceptor_.request_stop();
    acceptor_.join();
  }
  if (server_) server_->Shutdown(std::chrono::system_clock::now());
  if (denyServer_) denyServer_->Shutdown(std::chrono::system_clock::now());
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    listenFd_ = -1;
  }
}

grpc::Status LocalCommandsWorker::GetStatus(grpc::ServerContext*, const proto::StatusCommand*,
                                            proto::StatusCommandResult* out) {
  *out = target_.GetStatus();
  return grpc::Status::OK;
}

grpc::Status LocalCommandsWorker::Update(grpc::ServerContext*, const proto::UpdateCommand* req,
                                         proto::UpdateCommandResult*) {
  if (req->has_update_config_local()) {
    const auto& u = req->update_config_local();
    if (auto r = target_.LocalConfigUpdate(u.config_path(), u.signature_path()); !r) return Failed(r.error());
    return grpc::Status::OK;
  }
  if (req->has_update_agent()) {
    if (auto r = target_.WakeAgentUpdate(); !r) return Failed(r.error());
    return grpc::Status::OK;
  }
  return Failed(Error("This update type is not supported"));
}

grpc::Status LocalCommandsWorker::SetNetworkIsolation(grpc::ServerContext*, const proto::SetNetworkIsolationCommand* req,
                                                      proto::SetNetworkIsolationResult*) {
  if (auto r = target_.SetNetworkIsolation(req->enabled()); !r) return Failed(r.error());
  return grpc::Status::OK;
}

grpc::Status LocalCommandsWorker::EnableEvents(grpc::ServerContext*, const proto::EnableEventsCommand* req,
                                               proto::EnableEventsCommandResult*) {
  for (int32_t id : req->events()) target_.UpdateEventStatus(id, true);
  return grpc::Status::OK;
}

grpc::Status LocalCommandsWorker::DisableEvents(grpc::ServerContext*, const proto::DisableEventsCommand* req,
                                                proto::DisableEventsCommandResult*) {
  for (int32_t id : req->events()) target_.UpdateEventStatus(id, false);
  return grpc::Status::OK;
}

grpc::Status LocalCommandsWorker::EnableModules(grpc::ServerContext*, const proto::EnableModulesCommand* req,
                                                proto::EnableModulesCommandResult*) {
  for (const auto& name : req->modules()) (void)target_.UpdateLoadedPlugins(name, true);
  return grpc::Status::OK;
}

grpc::Status LocalCommandsWorker::DisableModules(grpc::ServerContext*, const proto::DisableModulesCommand* req,
                                                 proto::DisableModulesCommandResult*) {
  for (const auto& name : req->modules()) (void)target_.UpdateLoadedPlugins(name, false);
  return grpc::Status::OK;
}

}  // namespace travik::ctlserver
