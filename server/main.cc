// zoral-server: the detection engine.
#include <string>
#include <vector>

#include "server/entry.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return zoral::server::zoral_main(args);
}
