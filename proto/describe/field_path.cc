#include "proto/describe/field_path.h"

#include <fmt/format.h>

namespace eventmodel {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

Result<FieldPath> ResolveFieldPath(const Descriptor* root, std::string_view path) {
  FieldPath result;
  const Descriptor* type = root;
  std::string_view rest = path;
  for (;;) {
    const size_t dot = rest.find('.');
    const std::string_view name = rest.substr(0, dot);
    if (type == nullptr) {
      const FieldDescriptor* prev = result.steps.back();
      return Error(fmt::format("field path \"{}\": field \"{}\" of {} is not a message", path,
                               prev->name(), prev->containing_type()->full_name()));
    }
    if (name.empty()) return Error(fmt::format("field path \"{}\" has an empty step", path));
    const FieldDescriptor* field = type->FindFieldByName(std::string(name));
    if (field == nullptr) {
      return Error(fmt::format("field path \"{}\": {} has no field \"{}\"", path, type->full_name(), name));
    }
    result.steps.push_back(field);
    if (dot == std::string_view::npos) break;
    if (field->is_repeated()) {
      return Error(fmt::format("field path \"{}\": field \"{}\" of {} is a list", path, field->name(),
                               type->full_name()));
    }
    type = field->message_type();
    rest.remove_prefix(dot + 1);
  }
  return result;
}

Result<FieldRef> Locate(const Message& root, const FieldPath& path) {
  const Descriptor* expected = path.steps.front()->containing_type();
  if (root.GetDescriptor() != expected) {
    return Error(fmt::format("field path of {} used on {}", expected->full_name(),
                             root.GetDescriptor()->full_name()));
  }
  const Message* holder = &root;
  for (size_t i = 0; i + 1 < path.steps.size(); ++i) {
    holder = &holder->GetReflection()->GetMessage(*holder, path.steps[i]);
  }
  return FieldRef{holder, path.leaf()};
}

}  // namespace eventmodel
