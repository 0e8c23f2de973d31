#include "proto/describe/time_formatters.h"

#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace eventmodel::formatters {
namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct Civil {
  int64_t year;
  unsigned month, day;
};

Civil CivilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Reads exactly `n` decimal digits at `pos`.
std::optional<int> Digits(std::string_view s, size_t& pos, size_t n) {
  if (pos + n > s.size()) return std::nullopt;
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  pos += n;
  return v;
}

bool Expect(std::string_view s, size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

std::string TimeError(std::string_view text) {
  return fmt::format("cannot parse \"{}\" as an RFC 3339 date-time", text);
}

// Writes `v` (< 10^prec) as a fraction without trailing zeros: ".5", or
// nothing when it is zero.
std::string Fraction(uint64_t v, int prec) {
  std::string digits;
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    const char digit = static_cast<char>('0' + v % 10);
    print = print || digit != '0';
    if (print) digits.insert(digits.begin(), digit);
    v /= 10;
  }
  return print ? "." + digits : "";
}

// Hours, minutes and seconds text of a nanosecond count.
std::string DurationText(int64_t d) {
  if (d == 0) return "0s";
  const bool negative = d < 0;
  uint64_t u = negative ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d);
  std::string text;
  if (u < static_cast<uint64_t>(kNanosPerSecond)) {
    if (u < 1000) {
      text = fmt::format("{}ns", u);
    } else if (u < 1'000'000) {
      text = fmt::format("{}{}\u00b5s", u / 1000, Fraction(u % 1000, 3));
    } else {
      text = fmt::format("{}{}ms", u / 1'000'000, Fraction(u % 1'000'000, 6));
    }
  } else {
    const std::string frac = Fraction(u % kNanosPerSecond, 9);
    u /= kNanosPerSecond;
    const uint64_t seconds = u % 60;
    u /= 60;
    if (u == 0) {
      text = fmt::format("{}{}s", seconds, frac);
    } else if (u < 60) {
      text = fmt::format("{}m{}{}s", u, seconds, frac);
    } else {
      text = fmt::format("{}h{}m{}{}s", u / 60, u % 60, seconds, frac);
    }
  }
  return negative ? "-" + text : text;
}

struct Unit {
  std::string_view name;
  uint64_t nanos;
};
constexpr Unit kUnits[] = {
    {"ns", 1},
    {"us", 1000},
    {"\u00b5s", 1000},  // micro sign
    {"\u03bcs", 1000},  // Greek mu
    {"ms", 1'000'000},
    {"s", 1'000'000'000},
    {"m", 60'000'000'000},
    {"h", 3'600'000'000'000},
};

}  // namespace

Result<std::string> TimeFormatter::Format(const Value& value) const {
  const Timestamp* ts = nullptr;
  if (const auto* p = std::get_if<const Timestamp*>(&value)) {
    ts = *p;
  } else if (const auto* v = std::get_if<Timestamp>(&value)) {
    ts = v;
  } else {
    return Error("bad time type");
  }
  if (ts == nullptr) return std::string();
  int64_t seconds = ts->seconds();
  // Carry nanos outside one second into the seconds, rounding down.
  int64_t carry = ts->nanos() / kNanosPerSecond;
  if (ts->nanos() % kNanosPerSecond < 0) --carry;
  if (__builtin_add_overflow(seconds, carry, &seconds)) {
    seconds = carry < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  const Civil c = CivilFromDays(days);
  const std::string year =
      c.year < 0 ? fmt::format("-{:04}", -c.year) : fmt::format("{:04}", c.year);
  return fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year, c.month, c.day, rest / 3600,
                     rest / 60 % 60, rest % 60);
}

Result<Value> TimeFormatter::Parse(std::string_view text) const {
  if (text.empty()) return Value{};
  size_t pos = 0;
  const auto year = Digits(text, pos, 4);
  if (!year || !Expect(text, pos, '-')) return Error(TimeError(text));
  const auto month = Digits(text, pos, 2);
  if (!month || *month < 1 || *month > 12 || !Expect(text, pos, '-')) return Error(TimeError(text));
  const auto day = Digits(text, pos, 2);
  if (!day || *day < 1 || static_cast<unsigned>(*day) > DaysInMonth(*year, *month) ||
      !Expect(text, pos, 'T')) {
    return Error(TimeError(text));
  }
  const auto hour = Digits(text, pos, 2);
  if (!hour || *hour > 23 || !Expect(text, pos, ':')) return Error(TimeError(text));
  const auto minute = Digits(text, pos, 2);
  if (!minute || *minute > 59 || !Expect(text, pos, ':')) return Error(TimeError(text));
  const auto second = Digits(text, pos, 2);
  if (!second || *second > 59) return Error(TimeError(text));
  int32_t nanos = 0;
  if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
    ++pos;
    int count = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      if (count < 9) nanos = nanos * 10 + (text[pos] - '0');
      ++count;
      ++pos;
    }
    if (count == 0) return Error(TimeError(text));
    for (int i = count; i < 9; ++i) nanos *= 10;
  }
  int64_t offset = 0;
  if (Expect(text, pos, 'Z')) {
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    const int sign = text[pos] == '-' ? -1 : 1;
    ++pos;
    const auto oh = Digits(text, pos, 2);
    if (!oh || *oh > 23 || !Expect(text, pos, ':')) return Error(TimeError(text));
    const auto om = Digits(text, pos, 2);
    if (!om || *om > 59) return Error(TimeError(text));
    offset = sign * (*oh * 3600 + *om * 60);
  } else {
    return Error(TimeError(text));
  }
  if (pos != text.size()) return Error(TimeError(text));
  Timestamp ts;
  ts.set_seconds(DaysFromCivil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second -
                 offset);
  ts.set_nanos(nanos);
  return Value{std::move(ts)};
}

Result<std::string> DurationFormatter::Format(const Value& value) const {
  const Duration* d = nullptr;
  if (const auto* p = std::get_if<const Duration*>(&value)) {
    d = *p;
  } else if (const auto* v = std::get_if<Duration>(&value)) {
    d = v;
  } else {
    return Error("bad time type");
  }
  if (d == nullptr) return std::string();
  // Saturate at the signed 64-bit nanosecond range, by the sign of the seconds.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  int64_t nanos = 0;
  if (__builtin_mul_overflow(d->seconds(), kNanosPerSecond, &nanos) ||
      __builtin_add_overflow(nanos, static_cast<int64_t>(d->nanos()), &nanos)) {
    nanos = d->seconds() < 0 ? kMin : kMax;
  }
  return DurationText(nanos);
}

Result<Value> DurationFormatter::Parse(std::string_view text) const {
  if (text.empty()) return Value{};
  const std::string original(text);
  auto invalid = [&] { return Error(fmt::format("invalid duration \"{}\"", original)); };
  std::string_view s = text;
  bool negative = false;
  if (s[0] == '-' || s[0] == '+') {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  uint64_t total = 0;
  if (s == "0") return Value{Duration()};
  if (s.empty()) return invalid();
  constexpr uint64_t kLimit = uint64_t{1} << 63;
  while (!s.empty()) {
    // Whole part; an overflow here is already out of range.
    uint64_t whole = 0;
    size_t i = 0;
    bool overflow = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      const uint64_t digit = static_cast<uint64_t>(s[i] - '0');
      if (whole > (kLimit - digit) / 10) overflow = true;
      if (!overflow) whole = whole * 10 + digit;
      ++i;
    }
    if (overflow) return invalid();
    const bool has_whole = i > 0;
    // Fraction: digits beyond what fits only lose precision.
    uint64_t frac = 0;
    double scale = 1;
    bool has_frac = false;
    if (i < s.size() && s[i] == '.') {
      ++i;
      const size_t start = i;
      bool full = false;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        const uint64_t digit = static_cast<uint64_t>(s[i] - '0');
        if (!full && frac <= (kLimit - digit) / 10) {
          frac = frac * 10 + digit;
          scale *= 10;
        } else {
          full = true;
        }
        ++i;
      }
      has_frac = i > start;
    }
    if (!has_whole && !has_frac) return invalid();
    size_t unit_end = i;
    while (unit_end < s.size() && s[unit_end] != '.' && (s[unit_end] < '0' || s[unit_end] > '9')) {
      ++unit_end;
    }
    const std::string_view unit_name = s.substr(i, unit_end - i);
    if (unit_name.empty()) {
      return Error(fmt::format("missing unit in duration \"{}\"", original));
    }
    const Unit* unit = nullptr;
    for (const Unit& u : kUnits) {
      if (u.name == unit_name) unit = &u;
    }
    if (unit == nullptr) {
      return Error(fmt::format("unknown unit \"{}\" in duration \"{}\"", unit_name, original));
    }
    if (whole > kLimit / unit->nanos) return invalid();
    uint64_t part = whole * unit->nanos;
    if (frac > 0) {
      part += static_cast<uint64_t>(static_cast<double>(frac) *
                                    (static_cast<double>(unit->nanos) / scale));
      if (part > kLimit) return invalid();
    }
    total += part;
    if (total > kLimit) return invalid();
    s.remove_prefix(unit_end);
  }
  if (!negative && total > kLimit - 1) return invalid();
  const int64_t nanos = negative ? static_cast<int64_t>(0 - total) : static_cast<int64_t>(total);
  Duration d;
  d.set_seconds(nanos / kNanosPerSecond);
  d.set_nanos(static_cast<int32_t>(nanos % kNanosPerSecond));
  return Value{std::move(d)};
}

}  // namespace eventmodel::formatters
