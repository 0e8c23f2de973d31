// travik: the agent's entry point.
#include <CLI/CLI.hpp>
#include <iostream>

#include "edr/version.h"

int main(int argc, char** argv) {
  CLI::App app{"Morvane XDR Endpoint Agent", "travik"};
  app.require_subcommand(1);
  auto* version = app.add_subcommand("version", "Print the agent's version");
  version->callback([] { std::cout << travik::GetFullVersion() << "\n"; });
  CLI11_PARSE(app, argc, argv);
  return 0;
}
