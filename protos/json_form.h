// json_form.h — the engine's JSON form of every planned message, from the same plans as
// the codec: every field written in record order under its schema name, absent values as
// null, enums and 64-bit integers as numbers, bytes as arrays of numbers, a oneof as one
// key holding {"Variant": body}, timestamps as RFC 3339 text. The reader takes the object
// or the array form and refuses what the writer would never write.
#pragma once

#include <string>
#include <string_view>

#include <google/protobuf/message.h>

#include "core/serde/error.h"
#include "core/serde/reader.h"
#include "core/serde/value.h"

namespace zoral::protos {

// Appends the compact JSON text of `message`. Never fails: a timestamp beyond the
// calendar's range is written as the nearest instant that has a date (and logged).
void write_json(const google::protobuf::Message& message, std::string& out);
std::string to_json(const google::protobuf::Message& message);

// Reads a value into `message`, which the caller hands over freshly made. On failure the
// message is to be thrown away and `ctx.error` holds the reader's text.
bool read_json(const serde::Value& value, google::protobuf::Message& message, serde::Ctx& ctx);

// Reads a whole JSON text as one message; syntax and reader errors carry their position.
serde::Result<bool> read_json_text(std::string_view text, google::protobuf::Message& message);

template <class M>
serde::Result<M> from_json(std::string_view text) {
  M message;
  auto r = read_json_text(text, message);
  if (!r) return r.error();
  return message;
}

// The record ordinal of a member key, or the field count for a key to ignore.
size_t identify_member(const google::protobuf::Descriptor* descriptor, std::string_view key);

}  // namespace zoral::protos
