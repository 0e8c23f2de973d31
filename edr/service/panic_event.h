// panic_event.h — the agent-error event made from a panic caught in a worker
// or plugin.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "edr/core/error.h"
#include "edr/core/work_pool.h"
#include "edr/pipeline/endpoint_info.h"
#include "qor/xdr/endpoint/endpoint.pb.h"

namespace travik {

// The lines of a stack trace: split at "\n" (a "\r" before it dropped); a line
// of 65536 bytes or more ends the list there.
std::vector<std::string> StackTraceLines(std::string_view trace);

// An event of type EVENT_TYPE_EDR_ERROR whose data is an AgentError holding
// the panic's message and its stack-trace lines.
Result<qor::xdr::endpoint::Event> MakeAgentErrorEvent(const EndpointInfo& info, const PanicError& panic);

}  // namespace travik
