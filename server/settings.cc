#include "server/settings.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>

#include <fmt/format.h>

#include "core/settings/layers.h"
#include "core/settings/parse.h"

extern char** environ;

namespace zoral::server {
namespace {

using settings::SourceOutcome;
using settings::Value;

Error load_failure(std::string_view message, std::string_view why) {
  return Error(ErrorKind::config(ConfigError{std::string(message) + ": " + std::string(why)}));
}

std::optional<std::string> variable(const SettingsEnvironment& env, std::string_view name) {
  for (const std::string& entry : env.variables) {
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=') {
      return entry.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

// Runs "orvoreg get zoral --format json" from the search path with empty input and returns its output.
Result<std::string> run_orvoreg() {
  int out_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return Error::last_os_error();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {"orvoreg", "get", "zoral", "--format", "json", nullptr};
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, "orvoreg", &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  if (rc != 0) {
    ::close(out_pipe[0]);
    return Error::io(IoError{rc, {}});
  }
  std::string output;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(out_pipe[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(buf, static_cast<size_t>(n));
  }
  ::close(out_pipe[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return output;  // its exit status is not examined
}

}  // namespace

Result<void> read_value(const Value& v, QueueSizeKind& out, std::string_view path) {
  static constexpr std::string_view kKinds[] = {"batches", "events", "bytes"};
  std::string name;
  if (const std::string* text = v.get<std::string>()) {
    name = *text;
  } else if (const settings::Table* table = v.get<settings::Table>(); table != nullptr && table->size() == 1) {
    name = table->front().first;
  } else {
    return settings::config_error(serde::text::invalid_type(v.describe(), "enum QueueSizeKind"), path);
  }
  if (name == "batches") {
    out = QueueSizeKind::Batches;
  } else if (name == "events") {
    out = QueueSizeKind::Events;
  } else if (name == "bytes") {
    out = QueueSizeKind::Bytes;
  } else {
    return settings::config_error(serde::text::unknown_variant(name, kKinds), path);
  }
  return {};
}

std::string dump_value(QueueSizeKind v, int) {
  switch (v) {
    case QueueSizeKind::Batches: return "Batches";
    case QueueSizeKind::Events: return "Events";
    case QueueSizeKind::Bytes: return "Bytes";
  }
  return "";
}

std::string_view queue_size_kind_text(QueueSizeKind kind) {
  switch (kind) {
    case QueueSizeKind::Batches: return "batches";
    case QueueSizeKind::Events: return "events";
    case QueueSizeKind::Bytes: return "bytes";
  }
  return "";
}

std::string QueueSettings::to_json() const {
  std::string amort = "null";
  if (amortization && std::isfinite(*amortization)) amort = fmt::format("{}", *amortization);
  return fmt::format("{{\"global_in_memory_capacity_kind\":\"{}\",\"global_in_memory_capacity\":{},\"amortization\":{}}}",
                     queue_size_kind_text(global_in_memory_capacity_kind), global_in_memory_capacity, amort);
}

SettingsEnvironment SettingsEnvironment::of_process() {
  SettingsEnvironment env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.variables.emplace_back(*e);
  return env;
}

Result<Settings> Settings::load(std::string_view config_dir, bool use_orvoreg, const SettingsEnvironment& env) {
  Value tree(settings::Table{});
  auto layer = [&](Value doc) {
    if (!doc.is_table()) return;  // a document that is not a table contributes nothing
    settings::lowercase_keys(doc);
    settings::merge_into(tree, doc);
  };

  SourceOutcome def = settings::load_source(config_dir, "default");
  if (def.status != SourceOutcome::Status::Ok) return load_failure("unable to parse default settings", def.description);
  layer(std::move(def.value));

  std::string run_mode = variable(env, "RUN_MODE").value_or("development");
  if (!settings::is_valid_utf8(run_mode)) run_mode = "development";
  for (const std::string& name : {run_mode, std::string("local")}) {
    SourceOutcome optional = settings::load_source(config_dir, name);
    if (optional.status == SourceOutcome::Status::ParseFailed) {
      return load_failure("unable to parse " + name + " settings", optional.description);
    }
    // Not found, of no format, unreadable or not UTF-8: an optional source contributes nothing.
    if (optional.status == SourceOutcome::Status::Ok) layer(std::move(optional.value));
  }

  if (use_orvoreg) {
    auto output = run_orvoreg();
    if (!output) return load_failure("unable to get zoral section from orvoreg", output.error().to_string());
    if (!settings::is_valid_utf8(*output)) {
      return Error(ErrorKind::config(ConfigError{"stream did not contain valid UTF-8"}));
    }
    SourceOutcome doc = settings::parse_document(*output, settings::Format::Json, "orvoreg output");
    if (doc.status != SourceOutcome::Status::Ok) return load_failure("unable to parse orvoreg settings", doc.description);
    layer(std::move(doc.value));
  }

  layer(settings::environment_layer(env.variables));
  return settings::read_record<Settings>(tree);
}

std::string Settings::dump() const { return settings::dump_record(*this); }

}  // namespace zoral::server
