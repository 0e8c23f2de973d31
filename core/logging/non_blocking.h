// non_blocking.h — a writer that never blocks the logging thread: lines go into a bounded
// queue (dropped when it is full) and one background thread writes them to the sink,
// flushing it whenever the queue runs empty.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "core/logging/sinks.h"

namespace zoral::logging {

class NonBlockingWriter {
 public:
  static constexpr size_t kDefaultCapacity = 128'000;

  explicit NonBlockingWriter(std::unique_ptr<Sink> sink, size_t capacity = kDefaultCapacity);
  ~NonBlockingWriter();  // shuts down
  NonBlockingWriter(const NonBlockingWriter&) = delete;
  NonBlockingWriter& operator=(const NonBlockingWriter&) = delete;

  void write(std::string line);
  // Waits (at most `timeout`) until everything queued so far is written and flushed.
  bool flush(std::chrono::milliseconds timeout);
  // Asks the thread to write what is queued, flush and stop; waits at most 1 s for it.
  void shutdown();
  uint64_t dropped() const;

  struct State;  // shared with the background thread, which may outlive a detached writer

 private:
  std::shared_ptr<State> state_;
};

}  // namespace zoral::logging
