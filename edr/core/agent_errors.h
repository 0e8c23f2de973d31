// agent_errors.h — the agent's shared error values: command error codes,
// ignorable failures, a value-or-error reply and a list of collected errors.
#pragma once

#include <any>
#include <cstdint>
#include <string>
#include <vector>

#include "edr/core/error.h"

namespace travik {

// A command's status code as an error; its text is the code in decimal.
struct ErrorCode {
  int32_t code;
};
Error MakeErrorCode(int32_t code);
// The first code along the chain, if any.
std::optional<int32_t> FindErrorCode(const Error& err);

// Marks an expected failure that callers log only when debugging.
struct IgnorableTag {};
Error IgnorableError(const Error& cause);
// Matches every error chain that contains an ignorable error.
const Error& Ignorable();
inline bool IsIgnorable(const Error& err) { return err.Is(Ignorable()); }

// The reply of a plugin command: a value, an error, or neither.
struct ResultOrError {
  std::any Value;
  MaybeError Err;

  std::string Text() const { return Err ? Err->message() : "Not an error"; }
  bool HasError() const { return Err.has_value(); }
  bool HasResult() const { return Value.has_value(); }
  MaybeError Unwrap() const { return Err; }
};

// Errors collected by one operation; entries may be empty.
class MultiError {
 public:
  void AddError(MaybeError err) { errs_.push_back(std::move(err)); }
  bool HasError() const { return !errs_.empty(); }
  // This list as one error when at least one entry is set.
  MaybeError Err() const;
  // This list as one error when no entry is empty (so also when it is empty).
  MaybeError AllErr() const;
  // The first entry that is set.
  MaybeError AnyErr() const;
  // Texts of the set entries joined with a line feed.
  std::string Text() const;
  const std::vector<MaybeError>& Errs() const { return errs_; }

 private:
  Error AsError() const;
  std::vector<MaybeError> errs_;
};

}  // namespace travik
