// command_line.h — the command line of zoral-server: options, the six subcommands, and the
// mode they select.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zoral::server {

inline constexpr std::string_view kProgramName = "ZORAL: Zoral Detection Engine (linux)";
inline constexpr std::string_view kVersion = "1.0.231";
inline constexpr std::string_view kSchemaVersion = "c7368e1e10c7504431ce1dc759e3bfa0a5be6908";
inline constexpr std::string_view kDefaultConfigDir = "/etc/zoral";

enum class SchemaKind : uint8_t { HostContext, Mark, Report, Events };

namespace mode {
struct RunServer {};
struct ProcessJson {
  std::string monitor, hostname, input;
};
struct ProcessLog {
  std::vector<std::string> inputs;
  bool wait_for_stop = false;
};
struct Export {};
struct CheckEvents {
  std::vector<std::string> inputs;
  std::string monitor;
};
struct JsonSchema {
  SchemaKind kind;
};
struct MitreSupport {};
}  // namespace mode

using Mode = std::variant<mode::RunServer, mode::ProcessJson, mode::ProcessLog, mode::Export, mode::CheckEvents,
                          mode::JsonSchema, mode::MitreSupport>;

struct CommandLine {
  std::string config_dir = std::string(kDefaultConfigDir);
  bool use_orvoreg = false;
  uint8_t verbosity = 0;  // -v count, at most 5
  bool use_state = false;
  std::optional<std::string> state_file;
  Mode mode = mode::RunServer{};
};

// What parsing gives: a command line to run, or text to print and the status to end with
// (help and version on standard output with 0, refusals on standard error with 1).
struct ParseOutcome {
  std::optional<CommandLine> command_line;
  std::string output;
  bool to_stderr = false;
  int status = 0;
};

ParseOutcome parse_command_line(const std::vector<std::string>& args);

// The persistent-state file handed to the server: for the server, --use-state's value, else
// `shared_state_path`; for process-json/-log only with --use-state; for check-events none.
std::optional<std::string> choose_state_file(const CommandLine& cl, const std::optional<std::string>& shared_state_path);

}  // namespace zoral::server
