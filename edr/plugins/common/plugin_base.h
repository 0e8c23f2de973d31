// plugin_base.h — what every kernel sensor plugin carries for the plugin
// manager (debug switch, link to the events controller, its configuration
// section, the task running its client), the process-wide routing of
// libbpf's messages, and the copy of kernel character arrays.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "edr/core/core_context.h"
#include "edr/core/work_pool.h"
#include "edr/pipeline/controller.h"
#include "edr/plugin/plugin.h"

namespace travik::sensors {

class Plugin {
 public:
  // Debug from the context, its configuration section; no controller, no task.
  static std::unique_ptr<Plugin> NewPlugin(const plugin::Context& ctx);

  void ConnectToController(EventController* controller) { provider_.ConnectToController(controller); }
  Result<void> PostEvent(std::unique_ptr<plugin::EndpointEvent> event) { return provider_.PostEvent(std::move(event)); }
  EventProvider& Provider() { return provider_; }
  bool DebugEnabled() const { return debug_.load(); }
  void SetDebugMode(bool on) { debug_.store(on); }

  plugin::Config Config;
  std::shared_ptr<Task> ClientTask;

 private:
  std::atomic<bool> debug_{false};
  EventProvider provider_;
};

// Points libbpf's print callback at standard error: warnings and information
// always, debug lines only with the eBPF run-mode flag.
void SetBpfLoggers(RunModeFlags flags);

// The first `n` bytes of a kernel character array, as a byte string.
std::string CopyBytes(const char* bytes, size_t n);

}  // namespace travik::sensors
