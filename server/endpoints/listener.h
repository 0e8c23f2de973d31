// listener.h — the command handlers of the engine and the per-connection loop of the
// text-command socket. One `Listener` serves one accepted connection on its own thread; the
// gRPC service holds one without a connection and calls the same handlers.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "server/endpoints/process_metrics.h"
#include "server/endpoints/report_store.h"
#include "server/endpoints/response.h"
#include "server/endpoints/text_command.h"
#include "server/engine/engine.h"
#include "server/engine/shared_state.h"
#include "server/server_state.h"

namespace zoral::server {

// What every listener and the gRPC service share: the engine's state and command handle, the
// server's state, the process figures and the report files.
struct EndpointContext {
  SharedState shared;
  std::optional<EngineWeakHandle> engine;  // none until the engine runs
  std::shared_ptr<ServerState> server;
  std::shared_ptr<ProcessMetrics> metrics;
  std::optional<ReportStore> reports;  // none without the "file" reporting plugin
};

// The `sizes` line: "Total context size: N | Delayed: N | …", the parts a platform has.
std::string sizes_line(const ContextSizes& sizes);
// The heartbeat's "exec_time_stats" object.
std::string exec_time_stats_json(const plugins::ExecutionTimeStats& stats);

class Listener {
 public:
  explicit Listener(EndpointContext ctx, int fd = -1, std::string name = "unnamed")
      : ctx_(std::move(ctx)), fd_(fd), name_(std::move(name)) {}
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener();

  // Serves the connection until it ends or `cell` reads Stopping; owns and closes the socket.
  void run(std::atomic<uint8_t>& cell);

  // One request line (with its line feed) into a result; get_reports hands its own reply text
  // to `write`.
  CommandResult run_once(std::string_view line, const ReplyWriter& write);
  // Logs the bad command and gives the reason as the error.
  static Error bad_command(std::string_view reason, std::string_view command, std::string_view context);

  CommandResult handle_events(std::string_view line) const;
  CommandResult handle_heartbeat(std::string_view args) const;
  CommandResult handle_info(std::string_view args) const;
  CommandResult handle_ping(std::string_view args) const;
  CommandResult handle_sizes(std::string_view args) const;
  CommandResult handle_bit(std::string_view args) const;
  CommandResult handle_engine(std::string_view args) const;
  CommandResult handle_marks(std::string_view args) const;
  CommandResult handle_requests(std::string_view args) const;
  CommandResult handle_solvane_verdicts(std::string_view args) const;
  // Writes the reports to `write` itself and removes their files only once that succeeded.
  CommandResult handle_get_reports(std::string_view args, const ReplyWriter& write) const;
  // The reports as values; their files stay until the caller, having sent them, calls
  // `claim.delivered()`.
  CommandResult handle_get_reports_as_vec(std::string_view args, ReportClaim& claim) const;
  CommandResult handle_live_config(std::string_view args) const;
  CommandResult handle_dynsigma(std::string_view args) const;
  CommandResult handle_mark_filters(std::string_view args) const;

  const EndpointContext& context() const { return ctx_; }

 private:
  // The count argument of the two report commands.
  Result<uint64_t> read_report_count(std::string_view args, std::string_view context) const;
  void answer(std::string_view line, std::atomic<uint8_t>& cell);
  // Sends all of `text` to the connection; false when it could not.
  bool send_all(std::string_view text) const;

  EndpointContext ctx_;
  int fd_;
  std::string name_;
};

}  // namespace zoral::server
