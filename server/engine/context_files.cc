#include "server/engine/context_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "core/error/debug_text.h"
#include "core/logging/log.h"
#include "server/engine/durable_file.h"

namespace zoral::server {
namespace {

// The set-aside suffix of a context file of another platform: "M.ctx" becomes
// "M.ctx.LINUX.INCOMPATIBLE".
std::string incompatible_suffix(HostPlatformType stored) {
  std::string upper;
  for (char c : platform_name(stored)) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return "." + upper + ".INCOMPATIBLE";
}

}  // namespace

std::unique_ptr<HostContext> ContextFiles::load(const HostKey& key) const {
  const std::string& m = key.machine_id;
  if (auto refusal = plain_name_refusal("machine id", m)) {
    log::error("[machine_id: {}] {}, its context is not read from or written to a file", m, *refusal);
    return factory_->make_default(key.platform);
  }
  if (auto refusal = foreign_dir_refusal(dir_)) {
    log::error("[machine_id: {}] Context not read: {}", m, *refusal);
    return factory_->make_default(key.platform);
  }
  std::string path = context_file(m);
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) {
      log::info("[machine_id: {}] Context for host not found, insert default", m);
      return factory_->make_default(key.platform);
    }
    log::error("[machine_id: {}] Context file metadata call failed", m);
  } else if (static_cast<uint64_t>(st.st_size) > kContextSizeWarning) {
    log::error("[machine_id: {}] Context file size is larger than 1 GB", m);
  }

  log::info("[machine_id: {}] Loading context from {}", m, debug_quote(path));
  Result<std::unique_ptr<HostContext>> loaded = [&]() -> Result<std::unique_ptr<HostContext>> {
    auto text = read_whole_file(path);
    if (!text) return std::move(text).error();
    return factory_->load(*text);
  }();
  if (!loaded) {
    log::error("[machine_id: {}] Failed to load context {} for host: {}", m, debug_quote(path),
               loaded.error().to_string());
    // Kept for inspection rather than deleted; the host starts afresh.
    auto aside = set_aside(path);
    if (aside) {
      log::info("[machine_id: {}] Set aside failed context {} as {}", m, debug_quote(path), debug_quote(*aside));
    } else {
      log::error("[machine_id: {}] Unable to set aside failed context {}: {}", m, debug_quote(path),
                 aside.error().to_string());
    }
    return factory_->make_default(key.platform);
  }
  std::unique_ptr<HostContext> context = std::move(loaded).value();
  if (context->platform() != key.platform) {
    auto aside = set_aside(path, incompatible_suffix(context->platform()));
    if (aside) {
      log::error("[machine_id: {}] Context for host has mismatched platform, insert default. Old context is renamed to {}",
                 m, debug_quote(*aside));
    } else {
      log::error(
          "[machine_id: {}] Context for host has mismatched platform, insert default. Unable to rename old context file {}",
          m, debug_quote(path));
    }
    return factory_->make_default(key.platform);
  }
  log::info("[machine_id: {}] Loaded context from {}", m, debug_quote(path));
  return context;
}

Result<void> ContextFiles::dump(const std::string& machine_id, const HostContext& context) const {
  if (auto refusal = plain_name_refusal("machine id", machine_id)) return Error::msg(*refusal);
  if (auto dir = ensure_private_dir(dir_); !dir) return dir;
  std::string target = context_file(machine_id);
  return replace_file(target + ".new", target, context.to_json());
}

}  // namespace zoral::server
