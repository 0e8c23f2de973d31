#include "edr/core/log_repeats.h"

#include <fmt/format.h>

#include <algorithm>

namespace travik::log {

std::optional<std::string> RepeatFilter::Pass(std::string_view where, std::string_view text, Clock::time_point now) {
  std::string key;
  key.reserve(where.size() + 1 + text.size());
  key.append(where).push_back('\n');
  key.append(text);
  auto it = seen_.find(key);
  if (it == seen_.end()) {
    if (seen_.size() >= options_.remembered) Forget(now);
    seen_.emplace(std::move(key), Seen{now, 0});
    return std::string(text);
  }
  Seen& seen = it->second;
  if (now - seen.written < options_.period) {
    ++seen.dropped;
    return std::nullopt;
  }
  std::string out(text);
  if (seen.dropped > 0) {
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(now - seen.written).count();
    out += fmt::format(" (and {} more like this in the last {} s)", seen.dropped, secs);
  }
  seen = Seen{now, 0};
  return out;
}

// Lines quiet for a whole period would be written anyway; then the stalest.
void RepeatFilter::Forget(Clock::time_point now) {
  std::erase_if(seen_, [&](const auto& entry) { return now - entry.second.written >= options_.period; });
  while (seen_.size() >= options_.remembered) {
    auto stalest = std::min_element(seen_.begin(), seen_.end(), [](const auto& a, const auto& b) {
      return a.second.written < b.second.written;
    });
    seen_.erase(stalest);
  }
}

void RepeatFilterSink::sink_it_(const spdlog::details::log_msg& msg) {
  auto forward = [&](const spdlog::details::log_msg& m) {
    for (const auto& sink : sinks_) {
      if (sink->should_log(m.level)) sink->log(m);
    }
  };
  if (msg.level <= spdlog::level::debug || msg.level >= spdlog::level::critical) {
    forward(msg);
    return;
  }
  const std::string where = fmt::format("{}:{}", msg.source.filename ? msg.source.filename : "", msg.source.line);
  auto text = filter_.Pass(where, std::string_view(msg.payload.data(), msg.payload.size()), msg.time);
  if (!text) return;
  spdlog::details::log_msg out = msg;
  out.payload = spdlog::string_view_t(text->data(), text->size());
  forward(out);
}

void RepeatFilterSink::flush_() {
  for (const auto& sink : sinks_) sink->flush();
}

}  // namespace travik::log
