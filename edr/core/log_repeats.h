// log_repeats.h — keeps one line that comes again and again (a management
// server that is down, retried every 100 ms) from burying the rest of the log:
// the same text from the same place is written once, then again only after a
// quiet period, saying how often it came meanwhile.
#pragma once

#include <spdlog/sinks/base_sink.h>

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace travik::log {

class RepeatFilter {
 public:
  using Clock = std::chrono::system_clock;
  struct Options {
    std::chrono::seconds period{10};
    size_t remembered = 512;  // distinct lines tracked at once; the stalest go first
  };
  explicit RepeatFilter(Options options) : options_(options) {}

  // The text to write for this entry, or none when it repeats a line written
  // less than a period ago.
  std::optional<std::string> Pass(std::string_view where, std::string_view text, Clock::time_point now);

 private:
  struct Seen {
    Clock::time_point written;
    size_t dropped = 0;
  };
  void Forget(Clock::time_point now);

  Options options_;
  std::unordered_map<std::string, Seen> seen_;
};

// Hands each entry that the filter lets through to every one of `sinks` that
// takes its level. Debug entries are all written (whoever asks for them wants
// every one), and so are fatal ones.
class RepeatFilterSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  RepeatFilterSink(std::vector<spdlog::sink_ptr> sinks, RepeatFilter::Options options)
      : sinks_(std::move(sinks)), filter_(options) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  std::vector<spdlog::sink_ptr> sinks_;
  RepeatFilter filter_;
};

}  // namespace travik::log
