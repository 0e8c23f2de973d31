#include "edr/core/work_result.h"

namespace travik {

const Error& FatalWorkerError() {
  static const Error err("fatal worker error");
  return err;
}

const Error& WorkerInterruptedError() {
  static const Error err("worker was interrupted");
  return err;
}

OptionalWorkResult NewFatalErrorWorkResult(const MaybeError& err) {
  if (!err) return std::nullopt;
  // The cause is printed first; only the fatal marker stays matchable.
  return WorkResult{{}, Error::WithCause(err->message() + ": " + FatalWorkerError().message(), FatalWorkerError())};
}

}  // namespace travik
