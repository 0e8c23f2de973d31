#include "edr/core/agent_errors.h"

namespace travik {

Error MakeErrorCode(int32_t code) {
  return Error::WithDetail(std::to_string(code), ErrorCode{code});
}

std::optional<int32_t> FindErrorCode(const Error& err) {
  if (const ErrorCode* c = err.As<ErrorCode>()) return c->code;
  return std::nullopt;
}

Error IgnorableError(const Error& cause) {
  return Error::WithDetail(cause.message(), IgnorableTag{}, &cause, /*match_by_type=*/true);
}

const Error& Ignorable() {
  static const Error ignorable = Error::WithDetail(std::string(), IgnorableTag{}, nullptr, true);
  return ignorable;
}

std::string MultiError::Text() const {
  std::string text;
  bool first = true;
  for (const MaybeError& e : errs_) {
    if (!e) continue;
    if (!first) text += '\n';
    text += e->message();
    first = false;
  }
  return text;
}

Error MultiError::AsError() const {
  // The first set entry stays matchable through the combined error.
  if (MaybeError first = AnyErr()) return Error::WithCause(Text(), *first);
  return Error(Text());
}

MaybeError MultiError::Err() const {
  if (AnyErr()) return AsError();
  return std::nullopt;
}

MaybeError MultiError::AllErr() const {
  for (const MaybeError& e : errs_) {
    if (!e) return std::nullopt;
  }
  return AsError();
}

MaybeError MultiError::AnyErr() const {
  for (const MaybeError& e : errs_) {
    if (e) return e;
  }
  return std::nullopt;
}

}  // namespace travik
