#include "edr/core/console.h"

#include <algorithm>
#include <iostream>

#include "edr/core/log.h"

namespace travik {

bool Console::AskBool(const std::string& question) {
  if (AutoYes) {
    log::Warn("{} [y/n]: yes (auto)", question);
    return true;
  }
  if (Disabled) return false;
  log::Warn("{}:", question);
  std::istream& in = Reader ? *Reader : std::cin;
  std::string line;
  // A line without its terminator means the input ended: no answer.
  if (!std::getline(in, line) || in.eof()) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::transform(line.begin(), line.end(), line.begin(), [](unsigned char c) { return std::tolower(c); });
  return line == "y" || line == "yes";
}

}  // namespace travik
