// zoral-server: the detection engine's entry point.
#include <cstring>
#include <iostream>
#include <string_view>

namespace {
constexpr std::string_view kProgramName = "ZORAL: Zoral Detection Engine (linux)";
constexpr std::string_view kVersion = "1.0.231";
}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "-V" || arg == "--version") {
      std::cout << kProgramName << " " << kVersion << "\n";
      return 0;
    }
  }
  std::cerr << "zoral-server: nothing to run yet; use --version\n";
  return 2;
}
