// message_codec.h — the engine's protocol-buffer codec over the shared generated classes:
// decodes exactly what the engine's forms accept (with the engine's error texts, unknown
// fields dropped) and encodes in the engine's byte form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <google/protobuf/message.h>

#include "protos/message_plan.h"
#include "protos/wire_error.h"
#include "protos/wire_reader.h"

namespace zoral::protos {

// Merges a whole encoded message (no outer key or length) into `message` with the
// recursion budget 100. On failure the message holds whatever merged before it.
WireStatus merge_from_bytes(google::protobuf::Message& message, std::string_view bytes);

// Decodes a new message of type M; a failed decode yields no message.
template <class M>
WireResult<M> decode_message_as(std::string_view bytes) {
  M message;
  if (auto s = merge_from_bytes(message, bytes); !s) return std::move(s).take();
  return message;
}

// One field of a message: the dispatcher of `plan`'s type, after its key was read.
WireStatus merge_field(const MessagePlan& plan, google::protobuf::Message& message, uint32_t number,
                       WireType wire_type, WireInput& in, uint32_t budget);

// A length prefix and the fields of a nested body, merged into `message`.
WireStatus merge_body(const MessagePlan& plan, google::protobuf::Message& message, WireInput& in,
                      uint32_t budget);

// The number of bytes `encode_raw` appends.
uint64_t encoded_len(const google::protobuf::Message& message);
// Appends the body of `message`: known fields in ascending number, defaults left out.
void encode_raw(const google::protobuf::Message& message, std::string& out);
// The body alone, in a buffer reserved to its exact length.
std::string encode_to_vector(const google::protobuf::Message& message);
// A message-typed field: key (wire type 2), length, body.
void encode_nested(uint32_t number, const google::protobuf::Message& message, std::string& out);

// Brings a message decoded by another reader to the engine's form: drops unknown fields
// and every member the engine's schema lacks, at any depth.
void strip_to_engine_form(google::protobuf::Message& message);

}  // namespace zoral::protos
