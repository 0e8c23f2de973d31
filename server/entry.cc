#include "server/entry.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "core/logging/panic.h"

namespace zoral::server {
namespace {

int not_implemented(std::string_view what) {
  std::cerr << "not implemented: " << what << std::endl;
  return 101;
}

}  // namespace

int zoral_main(const std::vector<std::string>& args, const OtherModes& modes) {
  // A peer that has gone away gives a write error, not the end of the process.
  ::signal(SIGPIPE, SIG_IGN);

  ParseOutcome parsed = parse_command_line(args);
  if (!parsed.command_line) {
    (parsed.to_stderr ? std::cerr : std::cout) << parsed.output << std::flush;
    return parsed.status;
  }
  const CommandLine& cl = *parsed.command_line;

  if (std::holds_alternative<mode::Export>(cl.mode)) return not_implemented("Export not implemented");
  if (const auto* schema = std::get_if<mode::JsonSchema>(&cl.mode)) {
    return modes.json_schema ? modes.json_schema(schema->kind) : not_implemented("json-schema not implemented");
  }
  if (std::holds_alternative<mode::MitreSupport>(cl.mode)) {
    return modes.mitre_support ? modes.mitre_support() : not_implemented("mitre-support not implemented");
  }
  if (std::holds_alternative<mode::ProcessJson>(cl.mode) && !modes.process_json) {
    return not_implemented("process-json not implemented");
  }
  if (std::holds_alternative<mode::ProcessLog>(cl.mode) && !modes.process_log) {
    return not_implemented("process-log not implemented");
  }
  if (std::holds_alternative<mode::CheckEvents>(cl.mode) && !modes.check_events) {
    return not_implemented("check-events not implemented");
  }

  // Loaded before logging exists, so a failure is reported on standard error only.
  auto settings = Settings::load(cl.config_dir, cl.use_orvoreg);
  if (!settings) {
    std::cerr << settings.error().to_string() << std::endl;
    return 101;
  }
  std::optional<std::string> state_file = choose_state_file(cl, settings->core.engine.shared_state_path);

  if (std::holds_alternative<mode::RunServer>(cl.mode)) {
    {
      UnixServer server = UnixServer::create(std::move(settings).value(), cl.verbosity, std::move(state_file));
      std::move(server).run();
    }
    // Threads that were not waited for (listeners) may still run; end without running static destructors.
    logging::exit_now(0);
  }

  UnixServer server = UnixServer::create(std::move(settings).value(), cl.verbosity, std::move(state_file));
  if (const auto* pj = std::get_if<mode::ProcessJson>(&cl.mode)) modes.process_json(std::move(server), *pj);
  else if (const auto* pl = std::get_if<mode::ProcessLog>(&cl.mode)) modes.process_log(std::move(server), *pl);
  else if (const auto* ce = std::get_if<mode::CheckEvents>(&cl.mode)) modes.check_events(std::move(server), *ce);
  return 0;
}

}  // namespace zoral::server
