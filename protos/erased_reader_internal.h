// erased_reader_internal.h — what the readers, the value-tree source and the packed-message
// reader share inside this library: value types, their fingerprints, the per-message data.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "protos/erased_reader.h"
#include "protos/message_plan.h"

namespace zoral::protos::erased {

enum class Tag : uint64_t {
  None, Bool, I32, I64, U32, U64, U8, F64, String, Bytes, Message, Oneof, Key, Variant, Skip, Packed, Captured,
};

// The type of one value a field holds.
struct ValueType {
  Tag tag = Tag::None;
  const google::protobuf::Descriptor* message = nullptr;  // Tag::Message
  const RecordMember* oneof = nullptr;                    // Tag::Oneof
  Fingerprint fingerprint() const;
};

Fingerprint optional_fingerprint(const ValueType& t);
Fingerprint list_fingerprint(const ValueType& t);
Fingerprint key_fingerprint(const void* owner);
Fingerprint variant_fingerprint(const RecordMember& m);
Fingerprint skip_fingerprint();

ValueType value_type_of(const FieldPlan& fp);

// How a member's value is requested: as it is, as an optional value, or as a list.
enum class Shape : uint8_t { Plain, Optional, List };

struct MemberReading {
  const RecordMember* member = nullptr;
  Shape shape = Shape::Plain;
  ValueType type;  // the element type of a list, the inner type of an optional value
};

struct ErasedPlan {
  const MessagePlan* plan = nullptr;
  std::vector<std::string_view> keys;  // record order: plain fields, then the oneofs
  std::vector<MemberReading> members;
};
const ErasedPlan* erased_plan(const google::protobuf::Descriptor* d);

// A oneof's value: the variant's index and its payload.
struct OneofValue {
  size_t variant = 0;
  ErasedAny payload;
};

bool valid_utf8(std::string_view s);
// Each invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view s);

// The reader of a message type's own form (null without an engine form), and the read of
// one such message through the source operation its form needs.
std::unique_ptr<ErasedVisitor> message_reader(const google::protobuf::Descriptor* d);
ErasedResult read_message_from(ErasedSource& source, const google::protobuf::Descriptor* d);
// The reader of `google.protobuf.Any`'s tagged form (packed_reader.cc).
std::unique_ptr<ErasedVisitor> any_reader();

}  // namespace zoral::protos::erased
