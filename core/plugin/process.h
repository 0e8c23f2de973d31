// process.h — the engine's batch entry: runs one batch of one host through its monitor, helpers
// and signatures, weighs the host, builds and hands out the reports when a verdict is due, and
// returns what must leave the engine.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <variant>
#include <vector>

#include "core/plugin/dispatch.h"

namespace zoral::plugins {

// The registries shared by all workers: IP addresses per certificate and the duplicate
// machine-id detector. Their owner (core/marks) implements them; each call locks on its own.
class HostRegistries {
 public:
  virtual ~HostRegistries() = default;
  // A NetworkConnection event: (machine id, the connection's local IP) under the certificate.
  virtual void register_ip(std::string_view cert_name, std::string_view machine_id, const Event& event) = 0;
  virtual void register_host(std::string_view machine_id, std::string_view hostname) = 0;
};

// The process-wide user rule modules. The read lock is held from the stateless pass until the
// new marks are collected.
class SignatureModules {
 public:
  virtual ~SignatureModules() = default;
  virtual std::shared_mutex& lock() const = 0;
  // The certificate's module, if any, then the reserved ones ("qor"). Caller holds the lock.
  virtual std::vector<const SignatureTable*> all_modules(std::string_view cert_name) const = 0;
  virtual std::vector<const SignatureTable*> reserved_modules() const = 0;
  virtual const SignatureTable* module(std::string_view cert_name) const = 0;
};

// Builds the host report (`Report::new`); the host context's owner provides it.
class ReportBuilder {
 public:
  virtual ~ReportBuilder() = default;
  virtual report::Report build(const PluginHost& host, std::vector<report::ScoringReport> scores,
                               std::vector<report::SignatureReport> signatures,
                               std::vector<std::uint64_t> alerted_groups) const = 0;
};

struct ProcessedBatch {
  ExecutionTimeStats exec_stats;
  std::optional<report::Report> report;
  std::optional<report::Report> user_sigma_report;
  std::uint64_t raw_events_count = 0;
  std::uint64_t events_count = 0;
  std::vector<serde::Value> requests;
  std::vector<report::NewMarkReport> new_marks;
  std::vector<types::SolvaneFileVerdictReport> solvane_files;
  bool host_shutdown = false;
};

// Failure (the monitor choice's error), nothing (no engine events), or the processed batch.
using BatchOutcome = std::variant<Error, std::monostate, ProcessedBatch>;

struct ProcessShared {
  HostRegistries* registries = nullptr;           // may be null: nothing registered
  std::atomic<std::uint64_t>* buried_in_time = nullptr;
  const SignatureModules* modules = nullptr;      // may be null: no user rule modules
  const ReportBuilder* reports = nullptr;         // required when a report can be due
};

BatchOutcome process(PluginHost& host, const Batch& batch, bool test_mode, bool measure, bool extra_reports,
                     const PluginsLiveConfig& live, const ProcessShared& shared);

// Gives a host up: held events are judged, the host weighed and reported once more.
ProcessedBatch on_lost_host(PluginHost& host, bool test_mode, const PluginsLiveConfig& live,
                            const ProcessShared& shared);

// Per machine id, the events that came older than the last one (the engine's `bit` command).
std::map<std::string, std::uint64_t> stored_event_times_counter();

}  // namespace zoral::plugins
