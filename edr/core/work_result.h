// work_result.h — the outcome of one run of a worker, and the errors that end or interrupt it.
#pragma once

#include <any>
#include <optional>

#include "edr/core/error.h"

namespace travik {

// The outcome of one run; none means success.
struct WorkResult {
  std::any Data;
  MaybeError Error;
  bool HasError() const { return Error.has_value(); }
};
using OptionalWorkResult = std::optional<WorkResult>;

// A run whose error matches this ends its scheduled task.
const Error& FatalWorkerError();
// Returned by a worker that gave up waiting because it was told to stop.
const Error& WorkerInterruptedError();
// None for no error; otherwise "<err>: fatal worker error", matching FatalWorkerError.
OptionalWorkResult NewFatalErrorWorkResult(const MaybeError& err);

}  // namespace travik
