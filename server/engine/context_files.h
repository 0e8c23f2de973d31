// context_files.h — a host's context kept across restarts in "<machine id>.ctx" in the
// context directory: loaded when the host's first batch arrives, written back when the
// context leaves memory or the engine stops.
#pragma once

#include <memory>
#include <string>

#include "core/error/result.h"
#include "server/engine/host_context.h"
#include "server/engine/host_key.h"

namespace zoral::server {

inline constexpr uint64_t kContextSizeWarning = 1073741824;

class ContextFiles {
 public:
  ContextFiles(std::string dir, std::shared_ptr<const HostContextFactory> factory)
      : dir_(std::move(dir)), factory_(std::move(factory)) {}

  // Never fails: a missing, unreadable or foreign file ends in a default context. An
  // unreadable file is set aside as ".bad", one of another platform under its platform's name,
  // each under a name of its own (".bad.1", ...) when an earlier one is there. Nothing is read
  // from a directory of another user.
  std::unique_ptr<HostContext> load(const HostKey& key) const;
  Result<void> dump(const std::string& machine_id, const HostContext& context) const;

  const HostContextFactory& factory() const { return *factory_; }
  std::string context_file(const std::string& machine_id) const { return dir_ + "/" + machine_id + ".ctx"; }

 private:
  std::string dir_;
  std::shared_ptr<const HostContextFactory> factory_;
};

}  // namespace zoral::server
