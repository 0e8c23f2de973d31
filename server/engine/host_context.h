// host_context.h — what the scheduler needs of a host's context: its platform, the run of one
// batch against it, and its stored form. The engine's host context implements it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context/shared_handles.h"
#include "core/error/result.h"
#include "core/plugin/exec_stats.h"
#include "core/shared/solvane.h"
#include "core/serde/value.h"
#include "server/engine/batch.h"
#include "server/engine/host_key.h"
#include "server/engine/live_config.h"

namespace zoral::server {

// Every context the engine makes carries this in its `schema_version`.
inline constexpr std::string_view kSchemaVersion = "c7368e1e10c7504431ce1dc759e3bfa0a5be6908";

// A result that leaves the engine through its endpoints (a new-mark report, an outgoing
// request, a file verdict), held in its JSON form until those records exist.
struct StoredResult {
  serde::Value value;
};
using NewMarkReport = StoredResult;
using OutgoingRequest = StoredResult;
using SolvaneFileVerdictReport = StoredResult;

struct ProcessOptions {
  bool test = false;
  bool enable_extra_reports = false;
  const PluginsLiveConfig* live_config = nullptr;
  std::atomic<uint64_t>* buried_in_time = nullptr;  // the engine's count of out-of-order events
};

struct ProcessOutput {
  std::vector<NewMarkReport> marks;
  std::vector<OutgoingRequest> requests;
  std::vector<SolvaneFileVerdictReport> verdicts;
  uint64_t external_events = 0;
  uint64_t internal_events = 0;
  uint32_t positive_reports = 0;  // reports whose verdict is true
  plugins::ExecutionTimeStats exec_stats;  // plugin timings, when they were measured
};

// Deep sizes in bytes (the value and all heap memory it owns) of a held context's parts, for
// the `sizes` command. The parts a platform does not have stay empty.
struct ContextSizes {
  uint64_t total = 0;  // the whole platform part
  uint64_t delayed = 0, domains = 0, solvane = 0;
  std::optional<uint64_t> files;
  uint64_t info = 0, marks = 0;
  std::optional<uint64_t> msi;
  uint64_t processes = 0, requests = 0;
  std::optional<uint64_t> registry, services, groups;
};

class HostContext {
 public:
  virtual ~HostContext() = default;
  virtual HostPlatformType platform() const = 0;
  virtual std::string schema_version() const = 0;
  virtual void set_processed_at(std::chrono::system_clock::time_point t) = 0;
  // An empty result means there was nothing to report. May throw; the worker treats that as
  // a panic.
  virtual Result<std::optional<ProcessOutput>> process(const Batch& batch, const ProcessOptions& options) = 0;
  // The stored form: a JSON object with at least "inner", "plugins" and "schema_version".
  virtual std::string to_json() const = 0;
  // None when the context cannot measure itself.
  virtual std::optional<ContextSizes> sizes() const { return std::nullopt; }
  // Gives the context the engine's shared objects (whitelist, rule sets, user-rules switch)
  // in place of its own; called right after it is built or read, before anyone else sees it.
  virtual void attach_shared(const context::SharedHandles&) {}
  // The counts of requests that now await an answer, handed over after every batch (whatever
  // its outcome) and emptied in the context.
  virtual types::AwaitRequestsCounter take_await_requests() { return {}; }
};

class HostContextFactory {
 public:
  virtual ~HostContextFactory() = default;
  virtual std::unique_ptr<HostContext> make_default(HostPlatformType platform) const = 0;
  // Decodes a stored context; the error says why it cannot be used.
  virtual Result<std::unique_ptr<HostContext>> load(std::string_view text) const = 0;
};

}  // namespace zoral::server
