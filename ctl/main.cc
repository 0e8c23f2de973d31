// travikctl: the administrator's command-line tool.
#include <CLI/CLI.hpp>
#include <iostream>

#include "edr/version.h"

int main(int argc, char** argv) {
  CLI::App app{"Control tool of the Morvane XDR Endpoint Agent", "travikctl"};
  app.set_version_flag("--version", [] { return travik::GetFullVersion(); });
  CLI11_PARSE(app, argc, argv);
  std::cout << app.help();
  return 0;
}
