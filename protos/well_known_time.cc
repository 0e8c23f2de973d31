#include "protos/well_known_time.h"

#include <limits>

namespace zoral::protos {
namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;
constexpr int64_t kSecondsPerDay = 86'400;
// Days from 0000-03-01 style civil counting (see days_from_civil) to 1970-01-01.
constexpr int64_t kEpochDays = 719'468;

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - kEpochDays;
}

void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += kEpochDays;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

bool is_leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
unsigned days_in_month(int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

void append_digits(std::string& out, uint64_t v, int width) {
  char buf[24];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (int k = n; k < width; ++k) out += '0';
  while (n > 0) out += buf[--n];
}

}  // namespace

void normalize(google::protobuf::Timestamp& ts) {
  int64_t seconds = ts.seconds();
  int64_t nanos = ts.nanos();
  if (nanos <= -kNanosPerSecond || nanos >= kNanosPerSecond) {
    const int64_t q = nanos / kNanosPerSecond;
    int64_t sum;
    if (__builtin_add_overflow(seconds, q, &sum)) {
      if (nanos < 0) {
        ts.set_seconds(std::numeric_limits<int64_t>::min());
        ts.set_nanos(0);
      } else {
        ts.set_seconds(std::numeric_limits<int64_t>::max());
        ts.set_nanos(999'999'999);
      }
      return;
    }
    seconds = sum;
    nanos -= q * kNanosPerSecond;
  }
  if (nanos < 0) {
    if (seconds == std::numeric_limits<int64_t>::min()) {
      nanos = 0;
    } else {
      seconds -= 1;
      nanos += kNanosPerSecond;
    }
  }
  ts.set_seconds(seconds);
  ts.set_nanos(static_cast<int32_t>(nanos));
}

std::optional<timespec> to_system_time(google::protobuf::Timestamp ts) {
  normalize(ts);
  if (ts.seconds() == std::numeric_limits<int64_t>::min()) return std::nullopt;
  static_assert(sizeof(time_t) == 8, "the real-time clock holds a signed 64-bit second count");
  timespec out{};
  out.tv_sec = static_cast<time_t>(ts.seconds());
  out.tv_nsec = ts.nanos();
  return out;
}

UtcDateTime to_utc_date_time(google::protobuf::Timestamp ts, bool* clamped) {
  normalize(ts);
  const int64_t seconds = ts.seconds();
  int64_t day = seconds / kSecondsPerDay;
  int64_t sod = seconds % kSecondsPerDay;
  if (sod < 0) {
    sod += kSecondsPerDay;
    day -= 1;
  }
  const int64_t first_day = days_from_civil(kMinYear, 1, 1);
  const int64_t last_day = days_from_civil(kMaxYear, 12, 31);
  UtcDateTime dt;
  if (clamped) *clamped = false;
  if (day < first_day || day > last_day) {
    // Beyond the calendar range: the nearest instant that has a date.
    if (clamped) *clamped = true;
    if (day < first_day) {
      dt.year = kMinYear;
      return dt;  // January 1, midnight
    }
    dt.year = kMaxYear;
    dt.month = 12;
    dt.day = 31;
    dt.second_of_day = kSecondsPerDay - 1;
    dt.nanos = 999'999'999;
    return dt;
  }
  int64_t y;
  civil_from_days(day, y, dt.month, dt.day);
  dt.year = static_cast<int32_t>(y);
  dt.second_of_day = static_cast<uint32_t>(sod);
  dt.nanos = static_cast<uint32_t>(ts.nanos());
  return dt;
}

google::protobuf::Timestamp from_utc_date_time(const UtcDateTime& dt) {
  google::protobuf::Timestamp ts;
  ts.set_seconds(days_from_civil(dt.year, dt.month, dt.day) * kSecondsPerDay + dt.second_of_day);
  ts.set_nanos(static_cast<int32_t>(dt.nanos));
  return ts;
}

std::string rfc3339_text(const google::protobuf::Timestamp& ts, bool* clamped) {
  const UtcDateTime dt = to_utc_date_time(ts, clamped);
  std::string out;
  out.reserve(36);
  if (dt.year >= 0 && dt.year <= 9999) {
    append_digits(out, static_cast<uint64_t>(dt.year), 4);
  } else {
    out += dt.year < 0 ? '-' : '+';
    append_digits(out, static_cast<uint64_t>(dt.year < 0 ? -static_cast<int64_t>(dt.year) : dt.year), 4);
  }
  out += '-';
  append_digits(out, dt.month, 2);
  out += '-';
  append_digits(out, dt.day, 2);
  out += 'T';
  append_digits(out, dt.second_of_day / 3600, 2);
  out += ':';
  append_digits(out, dt.second_of_day / 60 % 60, 2);
  out += ':';
  append_digits(out, dt.second_of_day % 60, 2);
  if (dt.nanos != 0) {
    out += '.';
    if (dt.nanos % 1'000'000 == 0) append_digits(out, dt.nanos / 1'000'000, 3);
    else if (dt.nanos % 1'000 == 0) append_digits(out, dt.nanos / 1'000, 6);
    else append_digits(out, dt.nanos, 9);
  }
  out += 'Z';
  return out;
}

namespace {

class DateTimeParser {
 public:
  explicit DateTimeParser(std::string_view t) : t_(t) {}

  std::variant<google::protobuf::Timestamp, DateTimeParseError> parse() {
    int64_t year;
    unsigned month, day, hour, minute, second;
    uint32_t nanos = 0;
    if (!number(4, year) || !literal('-') || !number2(month) || !literal('-') || !number2(day)) return error();
    if (at_end()) return fail("TooShort");
    const char sep = t_[i_];
    if (sep != 'T' && sep != 't' && sep != ' ') return fail("Invalid");
    ++i_;
    if (!number2(hour) || !literal(':') || !number2(minute) || !literal(':') || !number2(second)) return error();
    if (!at_end() && t_[i_] == '.') {
      ++i_;
      const size_t start = i_;
      uint64_t scale = 100'000'000;
      while (!at_end() && t_[i_] >= '0' && t_[i_] <= '9') {
        nanos += static_cast<uint32_t>((t_[i_] - '0') * scale);
        scale /= 10;
        ++i_;
      }
      if (i_ == start) return at_end() ? fail("TooShort") : fail("Invalid");
    }
    while (!at_end() && t_[i_] == ' ') ++i_;
    int64_t offset = 0;
    if (at_end()) return fail("TooShort");
    if (t_[i_] == 'Z' || t_[i_] == 'z') {
      ++i_;
    } else if (t_.size() - i_ >= 3 && lower(t_[i_]) == 'u' && lower(t_[i_ + 1]) == 't' && lower(t_[i_ + 2]) == 'c') {
      i_ += 3;
    } else if (t_[i_] == '+' || t_[i_] == '-') {
      const bool negative = t_[i_] == '-';
      ++i_;
      unsigned oh, om;
      if (!number2(oh)) return error();
      if (!at_end() && t_[i_] == ':') ++i_;
      if (!number2(om)) return error();
      if (oh > 23 || om > 59) return fail("OutOfRange");
      offset = (static_cast<int64_t>(oh) * 60 + om) * 60 * (negative ? -1 : 1);
    } else {
      return fail("Invalid");
    }
    while (!at_end() && (t_[i_] == ' ' || t_[i_] == '\t')) ++i_;
    if (!at_end()) return fail("TooLong");
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 60) return fail("OutOfRange");
    if (day > days_in_month(year, month)) return fail("OutOfRange");
    // A leap second reads as the last second of its minute, carried in the fraction.
    if (second == 60) {
      second = 59;
      nanos += 1'000'000'000;
    }
    UtcDateTime dt;
    dt.year = static_cast<int32_t>(year);
    dt.month = month;
    dt.day = day;
    dt.second_of_day = hour * 3600 + minute * 60 + second;
    dt.nanos = nanos;
    google::protobuf::Timestamp ts = from_utc_date_time(dt);
    ts.set_seconds(ts.seconds() - offset);
    return ts;
  }

 private:
  static char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
  bool at_end() const { return i_ >= t_.size(); }
  DateTimeParseError fail(std::string_view kind) { return {kind}; }
  DateTimeParseError error() const { return {kind_}; }
  bool literal(char c) {
    if (at_end()) return kind_ = "TooShort", false;
    if (t_[i_] != c) return kind_ = "Invalid", false;
    ++i_;
    return true;
  }
  bool number(int width, int64_t& out) {
    out = 0;
    for (int k = 0; k < width; ++k) {
      if (at_end()) return kind_ = "TooShort", false;
      if (t_[i_] < '0' || t_[i_] > '9') return kind_ = "Invalid", false;
      out = out * 10 + (t_[i_++] - '0');
    }
    return true;
  }
  bool number2(unsigned& out) {
    int64_t v;
    if (!number(2, v)) return false;
    out = static_cast<unsigned>(v);
    return true;
  }

  std::string_view t_;
  size_t i_ = 0;
  std::string_view kind_ = "Invalid";
};

}  // namespace

std::variant<google::protobuf::Timestamp, DateTimeParseError> parse_rfc3339(std::string_view text) {
  return DateTimeParser(text).parse();
}

}  // namespace zoral::protos
