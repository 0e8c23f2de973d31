// console.h — yes/no questions to the administrator on the terminal.
#pragma once

#include <fmt/format.h>

#include <istream>
#include <string>

namespace travik {

struct Console {
  bool AutoYes = true;
  bool Disabled = false;
  std::istream* Reader = nullptr;  // standard input when null

  bool AskBool(const std::string& question);
  template <typename... Args>
  bool AskBoolF(fmt::format_string<Args...> f, Args&&... args) {
    return AskBool(fmt::format(f, std::forward<Args>(args)...));
  }
};

}  // namespace travik
