#include "edr/core/work_panic.h"

#include <execinfo.h>

#include <cstdlib>

#include <fmt/format.h>

namespace travik {

std::string CaptureStackTrace() {
  void* frames[64];
  int n = ::backtrace(frames, 64);
  std::string text;
  char** symbols = ::backtrace_symbols(frames, n);
  for (int i = 0; i < n; ++i) {
    if (symbols) {
      text += symbols[i];
    } else {
      text += fmt::format("{}", frames[i]);
    }
    text += '\n';
  }
  std::free(symbols);
  return text;
}

Error WrapPanic(std::string message) {
  std::string stack = CaptureStackTrace();
  return Error::WithDetail(stack, PanicError{std::move(message), stack});
}

}  // namespace travik
