#include "server/command_line.h"

#include <algorithm>
#include <sstream>

#include <CLI/CLI.hpp>

namespace zoral::server {

ParseOutcome parse_command_line(const std::vector<std::string>& args) {
  CLI::App app{std::string(kProgramName), args.empty() ? "zoral-server" : args[0]};
  app.footer("Schema version: " + std::string(kSchemaVersion) + "\n");
  app.set_version_flag("-V,--version", std::string(kProgramName) + " " + std::string(kVersion));

  std::string config_dir = std::string(kDefaultConfigDir);
  int verbosity = 0;
  bool use_orvoreg = false;
  std::vector<std::string> state_values;
  app.add_option("-c,--config_dir", config_dir, "Sets a config directory (/etc/zoral by default)")
      ->option_text("PATH");
  app.add_flag("-v", verbosity, "Sets the level of verbosity");
  app.add_flag("-r,--orvoreg", use_orvoreg, "Use orvoreg as settings source");
  CLI::Option* use_state = app.add_option("--use-state", state_values, "Sets a state file path (default is set in config)")
                               ->expected(0, 1)
                               ->option_text("PATH");

  CLI::App* export_cmd = app.add_subcommand("export", "Export information about modules");

  CLI::App* process_json = app.add_subcommand("process-json", "Process events from json");
  process_json->set_help_flag("--help", "Print this help message and exit");
  mode::ProcessJson pj;
  process_json->add_option("input", pj.input, "Sets an events file")->required()->option_text("FILE");
  process_json->add_option("-m,--monitor", pj.monitor, "Sets a monitor")->required();
  process_json->add_option("-h,--hostname", pj.hostname, "Sets a hostname")->required();

  CLI::App* process_log = app.add_subcommand("process-log", "Process events from log (or multiple logs)");
  mode::ProcessLog pl;
  process_log->add_option("input", pl.inputs, "Sets an events file")->required()->option_text("FILE");
  process_log->add_flag("-w,--wait", pl.wait_for_stop, "If set, do not stop after processing logs");

  CLI::App* check_events = app.add_subcommand(
      "check-events",
      "Try to parse events from file. Events in file should be specified as array of events [{..}, {..}] (even single "
      "event)");
  mode::CheckEvents ce;
  check_events->add_option("input", ce.inputs, "Sets an events file")->required()->option_text("FILE");
  check_events->add_option("-m,--monitor", ce.monitor, "Sets a monitor")->required();

  CLI::App* json_schema = app.add_subcommand("json-schema", "Export used JSON Schema");
  std::string kind;
  json_schema->add_option("kind", kind, "Kind of schema")
      ->required()
      ->check(CLI::IsMember({"host-context", "mark", "report", "events"}))
      ->option_text("KIND");

  CLI::App* mitre = app.add_subcommand("mitre-support", "Export MITRE support from signatures");
  app.require_subcommand(0, 1);

  std::vector<std::string> rest(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
  std::reverse(rest.begin(), rest.end());  // CLI11 takes the arguments last first
  ParseOutcome outcome;
  try {
    app.parse(rest);
  } catch (const CLI::ParseError& e) {
    std::ostringstream out, err;
    int code = app.exit(e, out, err);
    if (code == 0) {
      outcome.output = out.str();
      if (outcome.output.empty() || outcome.output.back() != '\n') outcome.output += '\n';
      outcome.status = 0;
    } else {
      outcome.output = e.what() + std::string("\n");
      outcome.to_stderr = true;
      outcome.status = 1;
    }
    return outcome;
  }

  CommandLine cl;
  cl.config_dir = config_dir;
  cl.use_orvoreg = use_orvoreg;
  cl.verbosity = static_cast<uint8_t>(std::clamp(verbosity, 0, 5));
  if (export_cmd->parsed()) {
    cl.mode = mode::Export{};
  } else if (process_json->parsed()) {
    cl.mode = pj;
  } else if (process_log->parsed()) {
    cl.mode = pl;
  } else if (check_events->parsed()) {
    cl.mode = ce;
  } else if (json_schema->parsed()) {
    SchemaKind k = kind == "host-context" ? SchemaKind::HostContext
                   : kind == "mark"       ? SchemaKind::Mark
                   : kind == "report"     ? SchemaKind::Report
                                          : SchemaKind::Events;
    cl.mode = mode::JsonSchema{k};
  } else if (mitre->parsed()) {
    cl.mode = mode::MitreSupport{};
  }
  cl.use_state = use_state->count() > 0;
  if (!state_values.empty() && !state_values.front().empty()) cl.state_file = state_values.front();
  outcome.command_line = std::move(cl);
  return outcome;
}

std::optional<std::string> choose_state_file(const CommandLine& cl,
                                             const std::optional<std::string>& shared_state_path) {
  if (std::holds_alternative<mode::RunServer>(cl.mode)) return cl.state_file ? cl.state_file : shared_state_path;
  if (std::holds_alternative<mode::ProcessJson>(cl.mode) || std::holds_alternative<mode::ProcessLog>(cl.mode)) {
    if (!cl.use_state) return std::nullopt;
    return cl.state_file ? cl.state_file : shared_state_path;
  }
  return std::nullopt;
}

}  // namespace zoral::server
