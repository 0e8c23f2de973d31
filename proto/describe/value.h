// value.h — the dynamically typed value that formatters take and give: a
// number of one integer type, a text, or a time or duration (by reference
// when formatting a message's field, as a new message when parsed).
#pragma once

#include <google/protobuf/duration.pb.h>
#include <google/protobuf/timestamp.pb.h>

#include <cstdint>
#include <string>
#include <variant>

namespace eventmodel {

using google::protobuf::Duration;
using google::protobuf::Timestamp;

// std::monostate is "no value". A null Timestamp/Duration pointer is an absent
// message field of that type.
using Value = std::variant<std::monostate, bool, int8_t, int16_t, int32_t, int64_t, uint8_t, uint16_t,
                           uint32_t, uint64_t, double, std::string, const Timestamp*, const Duration*,
                           Timestamp, Duration>;

// The name of the value's type, for error texts ("int64", "string", …).
std::string TypeName(const Value& value);

}  // namespace eventmodel
