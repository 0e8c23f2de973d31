// backtrace.h — call stacks captured cheaply and resolved only when printed.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace zoral {

class Backtrace {
 public:
  // The stack of the calling thread (frames only, no symbol lookup).
  static Backtrace capture();
  // A captured stack when backtraces are switched on for this process, else null.
  // The switch (ZORAL_BACKTRACE set to anything but "0") is read once.
  static std::shared_ptr<const Backtrace> capture_if_enabled();
  static bool enabled();

  // "stack backtrace:" then one numbered line per frame with its symbol or "<unknown>".
  std::string render() const;

 private:
  std::vector<void*> frames_;
};

}  // namespace zoral
