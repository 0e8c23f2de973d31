#include "ctl/status/formatting.h"

#include <limits>

namespace travik::ctl {
namespace {

constexpr int64_t kMicro = 1000, kMilli = 1000 * kMicro, kSecond = 1000 * kMilli;
constexpr int64_t kMinute = 60 * kSecond, kHour = 60 * kMinute;

// `value` / 10^digits with the fraction's trailing zeros removed.
std::string WithFraction(uint64_t value, int digits) {
  uint64_t scale = 1;
  for (int i = 0; i < digits; ++i) scale *= 10;
  std::string out = std::to_string(value / scale);
  uint64_t frac = value % scale;
  if (frac == 0) return out;
  std::string f = fmt::format("{:0{}d}", frac, digits);
  while (!f.empty() && f.back() == '0') f.pop_back();
  return out + "." + f;
}

}  // namespace

std::string bytesToHuman(uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  uint64_t shifted = bytes >> 10;
  uint64_t divisor = 1024;
  int unit = 0;
  while (shifted >= 1024) {
    shifted >>= 10;
    divisor *= 1024;
    ++unit;
  }
  return fmt::format("{:.1f} {}iB", static_cast<double>(bytes) / static_cast<double>(divisor), "KMGTPE"[unit]);
}

int64_t RoundDuration(int64_t d, int64_t m) {
  if (m <= 0) return d;
  int64_t r = d % m, out = 0;
  if (d < 0) {
    r = -r;
    if (r + r < m) return d + r;
    if (!__builtin_add_overflow(d, r - m, &out)) return out;
    return std::numeric_limits<int64_t>::min();
  }
  if (r + r < m) return d - r;
  if (!__builtin_add_overflow(d, m - r, &out)) return out;
  return std::numeric_limits<int64_t>::max();
}

std::string DurationText(int64_t d) {
  if (d == 0) return "0s";
  const bool negative = d < 0;
  // The magnitude of the smallest value does not fit in int64.
  const uint64_t u = negative ? uint64_t{0} - static_cast<uint64_t>(d) : static_cast<uint64_t>(d);
  std::string out;
  if (u < static_cast<uint64_t>(kSecond)) {
    if (u < static_cast<uint64_t>(kMicro)) {
      out = std::to_string(u) + "ns";
    } else if (u < static_cast<uint64_t>(kMilli)) {
      out = WithFraction(u, 3) + "\u00b5s";
    } else {
      out = WithFraction(u, 6) + "ms";
    }
  } else {
    const uint64_t hours = u / kHour, minutes = u / kMinute % 60;
    const uint64_t rest = u % kMinute;
    if (hours > 0) out += std::to_string(hours) + "h";
    if (hours > 0 || minutes > 0) out += std::to_string(minutes) + "m";
    out += WithFraction(rest, 9) + "s";
  }
  return negative ? "-" + out : out;
}

std::string formatDuration(int64_t d) {
  const uint64_t u = d < 0 ? uint64_t{0} - static_cast<uint64_t>(d) : static_cast<uint64_t>(d);
  if (u >= static_cast<uint64_t>(kSecond)) {
    d = RoundDuration(d, kSecond);
  } else if (u >= static_cast<uint64_t>(kMilli)) {
    d = RoundDuration(d, kMilli);
  } else if (u >= static_cast<uint64_t>(kMicro)) {
    d = RoundDuration(d, kMicro);
  }
  return DurationText(d);
}

StatusMessage& StatusMessage::Colorize(std::string_view code, std::string_view value) {
  if (value.empty()) value = "<unavailable>";
  if (color_) {
    text_.append(code).append(value).append(kReset);
  } else {
    text_.append(value);
  }
  return *this;
}

}  // namespace travik::ctl
