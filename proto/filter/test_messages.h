// test_messages.h — a small schema built at run time for the filter tests, so
// they need no generated code.
#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>

#include <memory>
#include <string>
#include <string_view>

namespace filter::testing {

// Messages of package `ft`: Ev (event_type, process, data, name), Proc, Data
// (oneof of file_read, file_write, net), File, Conn, Endpoint; `ft2.D` declares
// defaults; `ft.Node` is recursive.
const google::protobuf::Descriptor* Type(std::string_view full_name);
// A new message of the type, filled from JSON (proto field names or JSON names).
std::unique_ptr<google::protobuf::Message> FromJson(std::string_view full_name, std::string_view json);

}  // namespace filter::testing
