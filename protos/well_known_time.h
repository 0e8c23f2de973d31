// well_known_time.h — the well-known time values as the engine reads and writes them:
// normal form, conversion to the real-time clock and to a UTC calendar date-time, and the
// RFC 3339 text of the JSON forms.
#pragma once

#include <time.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <google/protobuf/timestamp.pb.h>

namespace zoral::protos {

// Carries whole seconds out of `nanos` and borrows for a negative remainder, so that
// 0 <= nanos <= 999,999,999; an overflowing second count clamps to the earliest or latest
// instant.
void normalize(google::protobuf::Timestamp& ts);

// The real-time clock's point for a timestamp; fails only for the earliest second count,
// whose distance from the epoch the clock cannot hold.
std::optional<timespec> to_system_time(google::protobuf::Timestamp ts);

// A date of the proleptic Gregorian calendar with the second of its day, in UTC.
struct UtcDateTime {
  int32_t year = 1970;  // -262143 .. 262142
  uint32_t month = 1;   // 1 .. 12
  uint32_t day = 1;     // 1 .. 31
  uint32_t second_of_day = 0;
  uint32_t nanos = 0;  // held as given by from_utc_date_time's caller
};

inline constexpr int32_t kMinYear = -262143;
inline constexpr int32_t kMaxYear = 262142;

// The date-time of a timestamp (normalised first). A date outside the supported years is
// clamped to the first or last instant of that range; `clamped` tells the caller.
UtcDateTime to_utc_date_time(google::protobuf::Timestamp ts, bool* clamped = nullptr);
google::protobuf::Timestamp from_utc_date_time(const UtcDateTime& dt);

// "2024-01-02T03:04:05.500Z": 0, 3, 6 or 9 fraction digits, years outside 0..9999 signed.
// `clamped` reports a timestamp beyond the date-time range, written as the nearest instant.
std::string rfc3339_text(const google::protobuf::Timestamp& ts, bool* clamped = nullptr);

// The parser's refusal: the kind's name ("Invalid", "TooShort", ...).
struct DateTimeParseError {
  std::string_view kind;
};
// Reads an RFC 3339 date-time in the relaxed form: "T", "t" or a space between date and
// time; white space, then "Z", "UTC" in any case or a numeric offset at the end.
std::variant<google::protobuf::Timestamp, DateTimeParseError> parse_rfc3339(std::string_view text);

}  // namespace zoral::protos
