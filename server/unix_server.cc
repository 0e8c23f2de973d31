#include "server/unix_server.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "core/context/host_context.h"
#include "core/context/plugin_host_impl.h"
#include "core/error/debug_text.h"
#include "core/logging/log.h"
#include "core/logging/panic.h"
#include "core/settings/sandbox_mode.h"
#include "server/endpoints/proto_server.h"
#include "server/interrupt.h"
#include "server/text_socket.h"
#include "plugins/loader/loader.h"
#include "server/utils.h"

namespace zoral::server {
namespace {

using settings::RuntimeModuleCacheMode;

bool path_exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

Result<sockaddr_un> socket_address(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return Error::io(IoError{0, "path must be shorter than SUN_LEN"});
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

// Makes a blocked accept return so that the shutdown flag is seen at once: by shutting the
// listening socket down, which holds even when its file has been removed or replaced since, and
// by a connection to its path.
void wake_accept_loop(const std::string& path, int listening_fd) {
  if (listening_fd >= 0) ::shutdown(listening_fd, SHUT_RDWR);
  auto addr = socket_address(path);
  if (!addr) return;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  [[maybe_unused]] int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof(sockaddr_un));
  ::close(fd);
}

// Only a socket: a file that someone put at the path since is not ours to remove.
void remove_socket_file(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && ::unlink(path.c_str()) != 0) {
    log::warn("Couldn't remove socket {}: {}", debug_quote(path), IoError::last().to_string());
  }
}

// The settings tree of one plugin as the plugin reads it.
serde::Value to_plugin_value(const settings::Value& v) {
  struct Visit {
    serde::Value operator()(std::monostate) const { return serde::Value::null(); }
    serde::Value operator()(bool b) const { return serde::Value::boolean(b); }
    serde::Value operator()(int64_t i) const { return serde::Value::signed_(i); }
    serde::Value operator()(uint64_t u) const { return serde::Value::unsigned_(u); }
    serde::Value operator()(double d) const { return serde::Value::number(d); }
    serde::Value operator()(const std::string& s) const { return serde::Value::string(s); }
    serde::Value operator()(const settings::Array& a) const {
      serde::Value out = serde::Value::array();
      for (const auto& item : a) out.push(to_plugin_value(item));
      return out;
    }
    serde::Value operator()(const settings::Table& t) const {
      serde::Value out = serde::Value::object();
      for (const auto& [k, item] : t) out.set(k, to_plugin_value(item));
      return out;
    }
  };
  return std::visit(Visit{}, v.storage());
}

// Plugin settings act process-wide: every built-in plugin is made once in a throw-away context
// and handed its own section by registration name.
void apply_plugin_settings(const Settings& settings) {
  context::PluginsSettingsView view;
  const auto add = [&](const char* table, const std::optional<settings::PluginsSettings::PluginTable>& section) {
    if (!section) return;
    for (const auto& [name, value] : *section) view[table][name] = to_plugin_value(value);
  };
  add("helpers", settings.plugins.helpers);
  add("monitors", settings.plugins.monitors);
  add("signatures", settings.plugins.signatures);
  add("scoring", settings.plugins.scoring);
  add("reporting", settings.plugins.reporting);
  auto ctx = context::HostContext::default_for_platform(context::HostPlatformType::Linux);
  context::ContextPluginHost host(ctx);
  plugins::load_plugins_in_host_context(host);
  ctx.plugins.set_settings(view);
}

}  // namespace

UnixServer UnixServer::create(Settings settings, uint8_t verbosity, std::optional<std::string> state_file,
                              const EngineFactory& factory) {
  // Before the first thread starts, so that interrupts reach only the watcher thread of `run`.
  InterruptWatcher::block_signals();
  settings::set_drovel_mode(settings.drovel);

  auto outputs = logging::tracing_config::init(verbosity, settings.logging);
  if (!outputs) logging::fatal(outputs.error().to_string());

  // Every panic goes to standard error first, then to the log.
  logging::PanicHook previous = logging::take_hook();
  logging::log_panics::init();
  logging::PanicHook logging_hook = logging::take_hook();
  logging::set_hook([previous, logging_hook](const logging::PanicInfo& info) {
    if (previous) previous(info);
    if (logging_hook) logging_hook(info);
  });

  if (log::enabled(log::Level::Debug)) log::debug("{}", settings.dump());

  if (settings.plugins.disabled_plugins) settings::set_disabled_plugins(*settings.plugins.disabled_plugins);
  apply_plugin_settings(settings);

  // Package kinds kept in S3 need their S3 source.
  if (settings.plugins.dynsigma_cache_mode == RuntimeModuleCacheMode::S3 && !settings.plugins.dynsigma_s3_config) {
    logging::fatal("missing config for dynsigma S3, required in S3 cache mode");
  }
  if (settings.plugins.mark_filters_cache_mode == RuntimeModuleCacheMode::S3 &&
      !settings.plugins.mark_filters_s3_config) {
    logging::fatal("missing config for mark filters S3, required in S3 cache mode");
  }

  UnixServer server;
  server.state_ = std::make_shared<ServerState>(std::make_shared<const Settings>(std::move(settings)));
  auto hash = calculate_current_executable_hash();
  if (!hash) logging::fatal(hash.error().to_string());
  server.state_->executable_hash = *hash;
  server.engine_ = factory(server.state_);
  server.state_->set_log_outputs(std::move(outputs).value());
  server.state_->set_persistent_state_file(std::move(state_file));
  server.shutdown_requested_ = std::make_shared<std::atomic<bool>>(false);
  return server;
}

void UnixServer::run() && {
  if (settings::drovel_mode_enabled()) log::warn("Server started in DROVEL mode");

  std::shared_ptr<ServerState> state = state_;
  const Settings& settings = state->settings();
  const std::string socket_path = settings.core.server.socket;

  // Only the "ctrl-c" thread touches the requests.
  auto requests = std::make_shared<ShutdownRequests>(owning_parent(), kRepeatWindow);
  auto stop_started = std::make_shared<std::atomic<ShutdownRequests::Clock::rep>>(0);
  auto listening_fd = std::make_shared<std::atomic<int>>(-1);
  auto watcher = InterruptWatcher::start(
      [socket_path, flag = shutdown_requested_, token = cancellation_token_, requests, stop_started,
       listening_fd](const Interrupt& interrupt) {
        const auto now = ShutdownRequests::Clock::now();
        switch (requests->on_request(interrupt, now)) {
          case ShutdownRequests::Action::ForceExit:
            log::warn("Shutdown requested again, force exit");
            logging::exit_now(130);
          case ShutdownRequests::Action::AlreadyStopping:
            log::info("Shutdown requested again, graceful shutdown goes on");
            return;
          case ShutdownRequests::Action::Start:
            break;
        }
        log::info("Shutdown requested, perform graceful shutdown");
        stop_started->store(now.time_since_epoch().count());
        flag->store(true);
        wake_accept_loop(socket_path, listening_fd->load());
        token.cancel();
      });
  if (!watcher) logging::fatal("Error setting Ctrl-C handler: " + watcher.error().to_string());

  engine_->restore_persistent_state();

  const settings::PluginsSettings& plugins = settings.plugins;
  if (plugins.dynsigma_skip_reload) {
    log::info("Skipping dynsigma reload, dynsigma_skip_reload = true");
  } else {
    engine_->reload_dynsigma(plugins.dynsigma_cache_mode == RuntimeModuleCacheMode::S3);
  }
  if (plugins.mark_filters_skip_reload) {
    log::info("Skipping mark filters reload, mark_filters_skip_reload = true");
  } else {
    engine_->reload_mark_filters(plugins.mark_filters_cache_mode == RuntimeModuleCacheMode::S3);
  }

  const std::optional<std::string>& run_flag = settings.core.server.run_flag_file;
  if (run_flag) {
    if (path_exists(*run_flag)) {
      state->previous_run_killed.store(true);
    } else {
      int fd = ::open(run_flag->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (fd < 0) logging::fatal("couldn't create " + *run_flag + ": " + IoError::last().to_string());
      ::close(fd);
    }
  }

  struct stat st{};
  if (::lstat(socket_path.c_str(), &st) == 0 && ::unlink(socket_path.c_str()) != 0) {
    logging::fatal("couldn't remove stale socket " + socket_path + ": " + IoError::last().to_string());
  }

  engine_->start_engine("Engine");

  std::function<void()> dynsigma_sync, mark_filters_sync;
  if (plugins.dynsigma_cache_mode == RuntimeModuleCacheMode::S3) {
    dynsigma_sync = engine_->start_dynsigma_sync(cancellation_token_);
  }
  if (plugins.mark_filters_cache_mode == RuntimeModuleCacheMode::S3) {
    mark_filters_sync = engine_->start_mark_filters_sync(cancellation_token_);
  }
  engine_->start_services(cancellation_token_);

  auto bound = TextSocket::listen(socket_path);
  if (!bound) logging::fatal("couldn't bind socket " + socket_path + ": " + bound.error().to_string());
  std::optional<TextSocket> listener(std::move(bound).value());
  listening_fd->store(listener->fd());
  listener->serve(*shutdown_requested_,
                  [engine = engine_](int fd, std::shared_ptr<std::atomic<uint8_t>> cell) {
                    engine->serve_text_connection(fd, std::move(cell));
                  },
                  state);

  (*watcher)->wait_idle();
  listener->stop_listeners();

  // The drain has half of the stop's time, counted from the request (or from now when an accept
  // error ended serving), so that the dump is written before whoever asked gives up waiting.
  const auto requested_at = stop_started->load();
  const auto stop_start = requested_at != 0 ? ShutdownRequests::Clock::time_point(ShutdownRequests::Clock::duration(requested_at))
                                            : ShutdownRequests::Clock::now();
  const std::chrono::milliseconds drain_limit(settings.core.server.shutdown_timeout() / 2);
  EngineState engine_state = engine_->engine_state();
  if (engine_state != EngineState::Running && engine_->queued_batches() > 0) {
    log::warn("{} batches remaining, but engine is paused or stopped, dump context and exit", engine_->queued_batches());
  } else {
    for (size_t n; (n = engine_->queued_batches()) > 0;) {
      if (ShutdownRequests::Clock::now() - stop_start >= drain_limit) {
        log::warn("{} batches remaining after {} ms of draining, dump context and exit", n, drain_limit.count());
        break;
      }
      log::info("{} batches remaining", n);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  engine_->stop_engine();
  engine_->join_engine();
  if (size_t left = engine_->queued_batches(); left > 0) {
    log::warn("{} batches left unprocessed in the input queue", left);
  }

  // An accept error ends serving without an interrupt; the routines end only on cancellation.
  cancellation_token_.cancel();
  if (dynsigma_sync) dynsigma_sync();
  if (mark_filters_sync) mark_filters_sync();

  engine_->dump_contexts();
  engine_->dump_persistent_state();

  if (run_flag && path_exists(*run_flag) && ::unlink(run_flag->c_str()) != 0) {
    logging::fatal("couldn't remove " + *run_flag + ": " + IoError::last().to_string());
  }

  // No interrupt handled from here on may shut down a descriptor that is no longer this socket.
  listening_fd->store(-1);
  (*watcher)->wait_idle();
  listener.reset();
  // A clean stop leaves no socket files behind; a killed run's are removed at the next start.
  remove_socket_file(socket_path);
  if (const auto& pb = settings.core.server.pb_socket; pb && !parse_pb_socket(*pb).tcp) remove_socket_file(*pb);
  // Waits for an interrupt being handled: a second one may still end the process with 130.
  watcher->reset();
}

}  // namespace zoral::server
