// tracing_config.h — builds the engine's log outputs from the verbosity and the `logging`
// settings: standard output in journal form, zoral.log and zoral.json in `log_path`.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/error/result.h"
#include "core/logging/logging_settings.h"
#include "core/logging/non_blocking.h"

namespace zoral::logging {

// Keeps one output's writer running; releasing it writes what is queued and stops the writer.
class OutputHandle {
 public:
  explicit OutputHandle(std::shared_ptr<NonBlockingWriter> writer) : writer_(std::move(writer)) {}
  OutputHandle(OutputHandle&&) = default;
  OutputHandle& operator=(OutputHandle&&) = default;
  ~OutputHandle() {
    if (writer_) writer_->shutdown();
  }

 private:
  std::shared_ptr<NonBlockingWriter> writer_;
};

namespace tracing_config {

// Once per process. Fails with "Unable to create log dir.", "Failed to construct rolling logfile
// appender: .log"/".json", "initializing rolling file appender failed" or "failed to set global
// default subscriber", each followed by the cause. Handles: standard output, zoral.log, zoral.json.
Result<std::vector<OutputHandle>> init(uint8_t verbosity, const LoggingSettings& settings);
// The same with the journal output on another descriptor than standard output.
Result<std::vector<OutputHandle>> init_with_stdout(uint8_t verbosity, const LoggingSettings& settings, int stdout_fd);

}  // namespace tracing_config
}  // namespace zoral::logging
