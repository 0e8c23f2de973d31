// formatting.h — the pieces status lines are made of: sizes and durations for
// people, and a line composed of plain text and coloured values.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace travik::ctl {

// "%d B" below 1024, else one decimal of the largest whole binary unit ("1.5 KiB").
std::string bytesToHuman(uint64_t bytes);
// Rounded to whole seconds from 1 s on, to milliseconds from 1 ms, to
// microseconds from 1 µs, then written as DurationText.
std::string formatDuration(int64_t nanoseconds);
// Duration notation: "0s", "800ns", "1.5ms", "250µs", "59s", "1m30s", "1h0m0s", "-2s".
std::string DurationText(int64_t nanoseconds);
// Rounds half away from zero to a multiple of `unit`, saturating at the int64 range.
int64_t RoundDuration(int64_t nanoseconds, int64_t unit);

inline constexpr std::string_view kBold = "\x1b[1m";
inline constexpr std::string_view kRedColor = "\x1b[31m";
inline constexpr std::string_view kGreenColor = "\x1b[32m";
inline constexpr std::string_view kYellowColor = "\x1b[33m";
inline constexpr std::string_view kBlueColor = "\x1b[34m";
inline constexpr std::string_view kReset = "\x1b[0m";

// A line under construction: a plain prefix, then values appended in colour
// (bare when colour is off). An empty value reads "<unavailable>".
class StatusMessage {
 public:
  explicit StatusMessage(bool color, std::string prefix = {}) : color_(color), text_(std::move(prefix)) {}

  StatusMessage& Colorize(std::string_view code, std::string_view value);
  template <typename... Args>
  StatusMessage& Bold(fmt::format_string<Args...> f, Args&&... args) {
    return Colorize(kBold, fmt::format(f, std::forward<Args>(args)...));
  }
  template <typename... Args>
  StatusMessage& Red(fmt::format_string<Args...> f, Args&&... args) {
    return Colorize(kRedColor, fmt::format(f, std::forward<Args>(args)...));
  }
  template <typename... Args>
  StatusMessage& Green(fmt::format_string<Args...> f, Args&&... args) {
    return Colorize(kGreenColor, fmt::format(f, std::forward<Args>(args)...));
  }
  template <typename... Args>
  StatusMessage& Yellow(fmt::format_string<Args...> f, Args&&... args) {
    return Colorize(kYellowColor, fmt::format(f, std::forward<Args>(args)...));
  }
  template <typename... Args>
  StatusMessage& Blue(fmt::format_string<Args...> f, Args&&... args) {
    return Colorize(kBlueColor, fmt::format(f, std::forward<Args>(args)...));
  }
  template <typename... Args>
  StatusMessage& Plain(fmt::format_string<Args...> f, Args&&... args) {
    return Colorize(kReset, fmt::format(f, std::forward<Args>(args)...));
  }
  StatusMessage& Append(std::string_view text) {
    text_ += text;
    return *this;
  }
  // The finished line, with four spaces per indent level in front.
  std::string Submenu(int level) const { return std::string(static_cast<size_t>(level) * 4, ' ') + text_; }
  const std::string& str() const { return text_; }

 private:
  bool color_;
  std::string text_;
};

}  // namespace travik::ctl
