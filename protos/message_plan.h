// message_plan.h — the descriptor-driven description of one message's engine form, built
// once per type from the shared schema and the engine profile: which tags it reads, how
// each is read and written, the write order and the record order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "protos/wire_error.h"

namespace zoral::protos {

enum class FieldKind : uint8_t {
  Int32, Int64, UInt32, UInt64, SInt32, SInt64, Bool, Enum,
  Fixed32, SFixed32, Fixed64, SFixed64, Float, Double,
  String, Bytes, Message,
};

struct MessagePlan;

struct FieldPlan {
  const google::protobuf::FieldDescriptor* field = nullptr;
  uint32_t number = 0;
  FieldKind kind = FieldKind::Int32;
  WireType wire_type = WireType::Varint;  // the wire type its kind requires
  bool repeated = false;
  bool packed = false;        // written packed (repeated numeric)
  bool map = false;           // a map field: repeated entries with replace-by-key
  bool explicit_presence = false;  // `optional` scalar or string outside a real oneof
  bool in_oneof = false;
  std::string_view record_name;  // name in path pairs ("r#type", the oneof's name)
  const MessagePlan* nested = nullptr;  // for Message
  int16_t variant_index = -1;  // place among its oneof's known members, in declaration order
  std::string variant_name;    // the member's name in upper camel case ("NewPath")
};

// A place in the write order: one plain field, or one oneof at its lowest member number.
struct WriteSlot {
  const FieldPlan* field = nullptr;                       // set for a plain field
  const google::protobuf::OneofDescriptor* oneof = nullptr;  // set for a oneof
};

// A member of the record order: fields of no oneof in declaration order, then the oneofs.
struct RecordMember {
  std::string_view name;
  const FieldPlan* field = nullptr;
  const google::protobuf::OneofDescriptor* oneof = nullptr;
  std::string_view json_name;  // the schema's name: no raw-identifier prefix
  // For a oneof: its known members in declaration order and their variant names.
  std::vector<const FieldPlan*> variants;
  std::vector<std::string_view> variant_names;
};

struct MessagePlan {
  const google::protobuf::Descriptor* descriptor = nullptr;
  const google::protobuf::Message* prototype = nullptr;
  const google::protobuf::Reflection* reflection = nullptr;
  std::string_view short_name;
  bool adds_path = true;
  bool map_entry = false;
  std::vector<FieldPlan> fields;        // known fields, ascending number
  std::vector<int16_t> index_by_number;  // dense lookup for numbers below its size; -1 unknown
  std::vector<WriteSlot> write_order;
  std::vector<RecordMember> record_order;
  std::vector<const FieldPlan*> plan_by_field_index;  // by FieldDescriptor::index(), null if masked

  const FieldPlan* find(uint32_t number) const;
  const FieldPlan* plan_of(const google::protobuf::FieldDescriptor* field) const {
    return plan_by_field_index[static_cast<size_t>(field->index())];
  }
};

// The plan of a message type of the engine's schema (every type reachable from the
// engine service, the event model and the well-known types), or null for any other.
const MessagePlan* plan_for(const google::protobuf::Descriptor* descriptor);

// "group_info" -> "GroupInfo", "HASH_TYPE_SHA1" -> "HashTypeSha1", "HashType" -> "HashType":
// words split at underscores and at a lower-to-upper change, each capitalised.
std::string upper_camel(std::string_view name);
// "FileOpenOptions" -> "file_open_options".
std::string lower_snake(std::string_view name);

// Every message type that has a plan, in a stable order.
std::vector<const google::protobuf::Descriptor*> planned_descriptors();

}  // namespace zoral::protos
