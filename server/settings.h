// settings.h — the engine's settings tree and its layered loading from the configuration
// directory, the run-mode file, the local file, the settings tool and APP_* variables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/logging/logging_settings.h"
#include "core/settings/plugins_settings.h"
#include "core/settings/record.h"

namespace zoral::server {

using settings::kDefaulted;

enum class QueueSizeKind : uint8_t { Batches, Events, Bytes };

Result<void> read_value(const settings::Value& v, QueueSizeKind& out, std::string_view path);
std::string dump_value(QueueSizeKind v, int indent);
std::string_view queue_size_kind_text(QueueSizeKind kind);  // "batches", "events", "bytes"

struct QueueSettings {
  static constexpr std::string_view kRecordName = "QueueSettings";

  QueueSizeKind global_in_memory_capacity_kind = QueueSizeKind::Batches;
  uint64_t global_in_memory_capacity = 0;
  std::optional<float> amortization;

  template <class Self, class V>
  static void fields(Self& s, V& v) {
    v("global_in_memory_capacity_kind", s.global_in_memory_capacity_kind, kDefaulted);
    v("global_in_memory_capacity", s.global_in_memory_capacity);
    v("amortization", s.amortization);
  }

  // The form the info reply carries: kind text, capacity, amortization (null when absent or not finite).
  std::string to_json() const;
};

struct ServerSettings {
  static constexpr std::string_view kRecordName = "ServerSettings";
  static constexpr uint16_t kDefaultPrometheusPort = 9190;

  std::string socket;
  std::optional<std::string> pb_socket;
  std::optional<std::string> run_flag_file;
  std::optional<uint16_t> prometheus_port;
  // The whole graceful stop: draining the input queue takes at most half of it, the dump of
  // contexts and state the rest. The agent that starts the server hands over its own grace
  // here, so the server has written its state before the agent gives up on it.
  std::optional<uint64_t> shutdown_timeout_ms;

  static constexpr uint64_t kDefaultShutdownTimeoutMs = 10000;
  uint64_t shutdown_timeout() const { return shutdown_timeout_ms.value_or(kDefaultShutdownTimeoutMs); }

  template <class Self, class V>
  static void fields(Self& s, V& v) {
    v("socket", s.socket);
    v("pb_socket", s.pb_socket);
    v("run_flag_file", s.run_flag_file);
    v("prometheus_port", s.prometheus_port);
    v("shutdown_timeout_ms", s.shutdown_timeout_ms);
  }
};

struct EngineSettings {
  static constexpr std::string_view kRecordName = "EngineSettings";

  std::string context_path;
  std::optional<std::string> whitelist_global_path;
  std::optional<std::string> whitelist_local_path;
  uint64_t whitelist_reload_interval = 0;
  std::string migrations_tools_path;
  QueueSettings queue;
  settings::SuricataSettings suricata;
  settings::UserRulesSettings user_rules;
  uint64_t long_batch_timeout = 0;
  std::optional<uint64_t> max_delayed_number;
  std::optional<bool> measure_execution_time;
  std::optional<bool> enable_extra_reports;
  std::optional<std::string> shared_state_path;

  template <class Self, class V>
  static void fields(Self& s, V& v) {
    v("context_path", s.context_path);
    v("whitelist_global_path", s.whitelist_global_path);
    v("whitelist_local_path", s.whitelist_local_path);
    v("whitelist_reload_interval", s.whitelist_reload_interval);
    v("migrations_tools_path", s.migrations_tools_path);
    v("queue", s.queue);
    v("suricata", s.suricata);
    v("user_rules", s.user_rules);
    v("long_batch_timeout", s.long_batch_timeout);
    v("max_delayed_number", s.max_delayed_number);
    v("measure_execution_time", s.measure_execution_time);
    v("enable_extra_reports", s.enable_extra_reports);
    v("shared_state_path", s.shared_state_path);
  }
};

struct CoreSettings {
  static constexpr std::string_view kRecordName = "CoreSettings";

  EngineSettings engine;
  ServerSettings server;

  template <class Self, class V>
  static void fields(Self& s, V& v) {
    v("engine", s.engine);
    v("server", s.server);
  }
};

// Where the loader reads from besides the directory: the process environment ("NAME=value").
struct SettingsEnvironment {
  std::vector<std::string> variables;
  static SettingsEnvironment of_process();
};

struct Settings {
  static constexpr std::string_view kRecordName = "Settings";

  bool test = false;
  bool drovel = false;
  ::zoral::logging::LoggingSettings logging;
  CoreSettings core;
  settings::PluginsSettings plugins;

  template <class Self, class V>
  static void fields(Self& s, V& v) {
    v("test", s.test);
    v("drovel", s.drovel, kDefaulted);
    v("logging", s.logging);
    v("core", s.core);
    v("plugins", s.plugins);
  }

  // Layers default (required), $RUN_MODE (default "development"), local, the settings tool
  // (with `use_orvoreg`) and the APP_* variables, then reads the records. A failing source
  // gives "unable to parse <name> settings: <why>" (or the tool's own messages).
  static Result<Settings> load(std::string_view config_dir, bool use_orvoreg,
                               const SettingsEnvironment& env = SettingsEnvironment::of_process());

  // The readable multi-line dump, secrets masked.
  std::string dump() const;
};

}  // namespace zoral::server
