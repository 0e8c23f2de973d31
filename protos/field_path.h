// field_path.h — a rule's dotted field name ("target.image.file.path" of ProcessExec)
// resolved once against the Sigma view into record ordinals and descriptor steps, then
// read from live messages without allocating.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <google/protobuf/message.h>

#include "meta-lang/reflect/sigma_type.h"

namespace zoral::protos {

struct FieldPlan;

class FieldPath {
 public:
  // Resolves each name through the record's Sigma field names ("r#type" included); a oneof
  // is stepped through by its member's name ("platform.linux.inode"). Null when a name is
  // unknown, a list is crossed, or the path does not end on a text, bool or integer.
  static std::optional<FieldPath> compile(const google::protobuf::Descriptor* root, std::string_view dotted);

  // The value at the path in `message` (of the root type), Missing when a step is absent.
  sigma::RuntimeValue read(const google::protobuf::Message& message) const;

  // The same path as record ordinals, for the generic lens.
  const std::vector<size_t>& offsets() const { return offsets_; }

 private:
  struct Step {
    const google::protobuf::FieldDescriptor* field;
    const google::protobuf::Reflection* reflection;
    const FieldPlan* plan;
  };
  std::vector<Step> steps_;  // every step but the last enters a message
  std::vector<size_t> offsets_;
  const google::protobuf::Descriptor* root_ = nullptr;
};

}  // namespace zoral::protos
