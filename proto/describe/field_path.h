// field_path.h — a field reached from a message type by a path of declared
// field names joined by points ("data.file_read.target.path"). Steps are the
// names as declared, never JSON names; every step but the last must be a single
// message field.
#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <string_view>
#include <vector>

#include "proto/describe/result.h"

namespace eventmodel {

struct FieldPath {
  std::vector<const google::protobuf::FieldDescriptor*> steps;  // never empty
  const google::protobuf::FieldDescriptor* leaf() const { return steps.back(); }
};

Result<FieldPath> ResolveFieldPath(const google::protobuf::Descriptor* root, std::string_view path);

// The message that holds the path's last field. An absent message on the way
// reads as an empty one, so the leaf then holds its zero value. A path resolved
// for another message type is refused.
struct FieldRef {
  const google::protobuf::Message* holder;
  const google::protobuf::FieldDescriptor* field;
};
Result<FieldRef> Locate(const google::protobuf::Message& root, const FieldPath& path);

}  // namespace eventmodel
