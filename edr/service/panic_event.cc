// panic_event.cc — a panic as an event of the agent's own.
#include "edr/service/panic_event.h"

#include "edr/pipeline/make_event.h"

namespace travik {

std::vector<std::string> StackTraceLines(std::string_view trace) {
  constexpr size_t kMaxLine = 65536;
  std::vector<std::string> lines;
  while (!trace.empty()) {
    const size_t end = trace.find('\n');
    std::string_view line = trace.substr(0, end);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() >= kMaxLine) break;
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    trace.remove_prefix(end + 1);
  }
  return lines;
}

Result<qor::xdr::endpoint::Event> MakeAgentErrorEvent(const EndpointInfo& info, const PanicError& panic) {
  qor::xdr::endpoint::EventData data;
  auto* error = data.mutable_error();
  error->set_message(panic.Message);
  for (auto& line : StackTraceLines(panic.StackTrace)) error->mutable_debug_info()->add_stacktrace(std::move(line));
  return MakeEvent(info, {qor::xdr::endpoint::linux::EVENT_TYPE_EDR_ERROR, &data});
}

}  // namespace travik
