// request_contexts.h — the call contexts of requests in flight, so that a
// stopping component can cancel them all.
#pragma once

#include <grpcpp/client_context.h>

#include <cstdint>
#include <map>
#include <mutex>

namespace travik {

class RequestContextStore {
 public:
  // Keeps `ctx` until Remove; a store cancelled already cancels it at once.
  uint64_t Add(grpc::ClientContext* ctx);
  void Remove(uint64_t id);
  void CancelAll();

 private:
  std::mutex mu_;
  uint64_t next_ = 0;
  bool cancelled_ = false;
  std::map<uint64_t, grpc::ClientContext*> contexts_;
};

// Adds a context for its scope.
class StoredContext {
 public:
  StoredContext(RequestContextStore& store, grpc::ClientContext* ctx) : store_(store), id_(store.Add(ctx)) {}
  ~StoredContext() { store_.Remove(id_); }
  StoredContext(const StoredContext&) = delete;
  StoredContext& operator=(const StoredContext&) = delete;

 private:
  RequestContextStore& store_;
  uint64_t id_;
};

}  // namespace travik
