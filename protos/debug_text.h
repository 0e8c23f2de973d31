// debug_text.h — the debug text of every planned message for the engine's diagnostics:
// `Name { field: value, ... }` in record order, optionals as None / Some(..), a oneof as
// Some(Variant(Record { .. })), enums by their value names, texts quoted and escaped.
// Hexadecimal and multi-line layouts are options of the sink.
#pragma once

#include <cstdint>
#include <string>

#include <google/protobuf/message.h>

namespace zoral::protos {

struct DebugOptions {
  enum class Hex : uint8_t { None, Lower, Upper };
  Hex hex = Hex::None;
  bool multi_line = false;  // with a hexadecimal option, integers also get "0x"
};

// Appends the debug text of `message` to `out`.
void write_debug(const google::protobuf::Message& message, std::string& out, DebugOptions options = {});
std::string debug_text(const google::protobuf::Message& message, DebugOptions options = {});

// The printed name of an enum value: "HASH_TYPE_SHA1" of `HashType` prints as "Sha1",
// "HASH_TYPE_256" as "HashType256"; empty for a number the enum does not name.
std::string enum_value_name(const google::protobuf::EnumDescriptor* type, int number);

// A text between double quotes with the debug escapes.
void write_debug_string(std::string& out, std::string_view text);

}  // namespace zoral::protos
