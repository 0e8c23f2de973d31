// time_formatters.h — times as RFC 3339 text in UTC, durations as
// hours/minutes/seconds text ("1h30m", "1.5s", "2ms").
#pragma once

#include "proto/describe/formatter.h"

namespace eventmodel::formatters {

// Takes a Timestamp (by pointer, null for an absent field); empty text for none.
class TimeFormatter final : public Formatter {
 public:
  Result<std::string> Format(const Value& value) const override;
  Result<Value> Parse(std::string_view text) const override;
};

// Takes a Duration (by pointer, null for an absent field); empty text for none.
class DurationFormatter final : public Formatter {
 public:
  Result<std::string> Format(const Value& value) const override;
  Result<Value> Parse(std::string_view text) const override;
};

}  // namespace eventmodel::formatters
