// query_path_proxy.h — the gRPC server's answer to a call whose path matches no method. A path
// that carries a query ("/pkg.Service/Method?x=1") is the method's own path with the query left
// out: the call is passed, message for message in both directions, to that path on the same
// server through an in-process channel, and ends with its status. Any other such path is
// answered UNIMPLEMENTED at once, its request never read.
#pragma once

#include <grpcpp/generic/async_generic_service.h>
#include <grpcpp/grpcpp.h>

#include <memory>
#include <mutex>
#include <string_view>

namespace zoral::server {

// The path without its query; the path itself when it has none.
std::string_view path_without_query(std::string_view path);

class QueryPathProxy final : public grpc::CallbackGenericService {
 public:
  // The server's in-process channel, once it runs; until then every such call is UNIMPLEMENTED.
  void set_channel(std::shared_ptr<grpc::Channel> channel);

  grpc::ServerGenericBidiReactor* CreateReactor(grpc::GenericCallbackServerContext* context) override;

 private:
  std::mutex mu_;
  std::shared_ptr<grpc::Channel> channel_;
};

}  // namespace zoral::server
