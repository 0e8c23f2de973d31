// make_event.h — the one constructor of new events: identity, time and host
// record, then the given values in order, each setting the field of its kind.
#pragma once

#include <google/protobuf/timestamp.pb.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "edr/core/error.h"
#include "edr/pipeline/endpoint_info.h"
#include "qor/xdr/endpoint/endpoint.pb.h"
#include "qor/xdr/endpoint/linux/linux.pb.h"

namespace travik {

struct ByteString {
  std::string bytes;
};
using Uuid16 = std::array<uint8_t, 16>;

// A value of MakeEvent; pointers may be null (skipped, except the event data,
// whose explicit absence is refused).
using EventValue = std::variant<qor::xdr::endpoint::linux::EventType, std::chrono::system_clock::time_point,
                                google::protobuf::Timestamp, ByteString, std::string, Uuid16,
                                const qor::xdr::endpoint::Event*, const qor::xdr::endpoint::Process*,
                                qor::xdr::endpoint::EventData*>;

// Text taken for the parent id is made valid UTF-8 here; the process record
// and event data are checked when the event is posted to the controller.
// Errors: "Unspecified events type", "Message without events prohibited".
Result<qor::xdr::endpoint::Event> MakeEvent(const EndpointInfo& info, const std::vector<EventValue>& values);

}  // namespace travik
