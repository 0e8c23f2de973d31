// work_panic.h — a failure that escaped a worker's run, with the stack it came from, and the
// hook that hears of it.
#pragma once

#include <functional>
#include <string>

#include "edr/core/error.h"

namespace travik {

struct PanicError {
  std::string Message;
  std::string StackTrace;
};
// A PanicError for the formatted message with the current stack; the error's
// text is the stack trace.
Error WrapPanic(std::string message);
std::string CaptureStackTrace();

struct PanicHandler {
  std::function<void(const PanicError&)> OnPanic;
  void HandlePanic(const PanicError& err) const {
    if (OnPanic) OnPanic(err);
  }
};

}  // namespace travik
