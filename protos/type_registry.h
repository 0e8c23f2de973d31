// type_registry.h — packed-message identity (`MessageSerde`) and the process-wide decoder
// registry by type URL, through which a packed message (`Any`) becomes a typed one again.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <google/protobuf/any.pb.h>
#include <google/protobuf/message.h>

#include "protos/message_plan.h"
#include "protos/wire_error.h"

namespace zoral::protos {

inline constexpr std::string_view kTypeUrlPrefix = "type.googleapis.com/";

class MessageSerde;
struct DebugOptions;

// One message type of the engine: its constant identity texts and its decoder.
struct DecoderEntry {
  std::string type_url;           // the prefix, the package, ".", the message name
  std::string_view message_name;  // "ProcessExec"
  std::string_view package_name;  // "qor.xdr.endpoint"
  const MessagePlan* plan = nullptr;
  DecoderEntry* next = nullptr;   // towards the entry registered before this one

  // A new boxed message of this type decoded from borrowed bytes (budget 100).
  WireResult<std::unique_ptr<MessageSerde>> decode(std::string_view bytes) const;
};

using EncodeResult = std::variant<std::string, WireEncodeError>;

// A boxed message of a type known only at run time; owns its message.
class MessageSerde {
 public:
  MessageSerde(const DecoderEntry& entry, std::unique_ptr<google::protobuf::Message> message)
      : entry_(&entry), message_(std::move(message)) {}

  std::string_view message_name() const { return entry_->message_name; }
  std::string_view package_name() const { return entry_->package_name; }
  std::string_view type_url() const { return entry_->type_url; }
  std::string_view registry_name() const { return entry_->type_url; }

  // Decodes a new message of this object's type; its own message plays no part.
  WireResult<std::unique_ptr<MessageSerde>> decode_message(std::string bytes) const;
  // The body of the held message in the engine's byte form.
  EncodeResult encode_message() const;
  uint64_t encoded_len() const;
  void clear() { message_->Clear(); }
  // The held record's debug text and JSON form (see debug_text.h, json_form.h).
  void write_debug(std::string& out, const DebugOptions& options) const;
  void write_json(std::string& out) const;

  const google::protobuf::Message& message() const { return *message_; }
  google::protobuf::Message& message() { return *message_; }
  // The typed message, or null when it holds another type.
  template <class T>
  const T* as() const {
    return dynamic_cast<const T*>(message_.get());
  }

 private:
  const DecoderEntry* entry_;
  std::unique_ptr<google::protobuf::Message> message_;
};

// Adds an entry at the head of the process-wide list (atomic, never removed).
void register_decoder(DecoderEntry* entry);
// The head of the list, with the engine's own types registered on first use.
const DecoderEntry* decoder_registry_head();
// The entry whose type URL has exactly these bytes, or null.
const DecoderEntry* find_decoder(std::string_view type_url);
// The entry of a message type of the engine, or null for a type it does not register.
const DecoderEntry* entry_for(const google::protobuf::Descriptor* descriptor);

// Boxes a copy of a message of a registered type, or null.
std::unique_ptr<MessageSerde> box_message(const google::protobuf::Message& message);

struct UnpackError {
  std::string text;
};
using UnpackResult = std::variant<std::unique_ptr<MessageSerde>, UnpackError>;

// Turns a packed message back into a typed one (the `Any` is consumed).
UnpackResult try_unpack(google::protobuf::Any any);
// Packs a boxed message: its own type URL and its encoding.
google::protobuf::Any pack(const MessageSerde& message);

}  // namespace zoral::protos
