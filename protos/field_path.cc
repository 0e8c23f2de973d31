#include "protos/field_path.h"

#include "protos/message_plan.h"

namespace zoral::protos {
namespace {

namespace pb = google::protobuf;
using sigma::RuntimeValue;

bool is_leaf_kind(FieldKind k) { return k != FieldKind::Message && k != FieldKind::Bytes; }

}  // namespace

std::optional<FieldPath> FieldPath::compile(const pb::Descriptor* root, std::string_view dotted) {
  FieldPath path;
  path.root_ = root;
  const MessagePlan* plan = plan_for(root);
  std::vector<std::string_view> names;
  for (size_t start = 0;;) {
    const size_t dot = dotted.find('.', start);
    names.push_back(dotted.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (size_t i = 0; i < names.size(); ++i) {
    if (plan == nullptr) return std::nullopt;
    size_t ordinal = plan->record_order.size();
    for (size_t k = 0; k < plan->record_order.size(); ++k) {
      if (plan->record_order[k].name == names[i]) ordinal = k;
    }
    if (ordinal == plan->record_order.size()) return std::nullopt;
    const RecordMember& rm = plan->record_order[ordinal];
    path.offsets_.push_back(ordinal);
    const FieldPlan* fp = rm.field;
    if (rm.oneof != nullptr) {
      if (++i == names.size()) return std::nullopt;
      fp = nullptr;
      for (const FieldPlan* v : rm.variants) {
        if (v->field->name() == names[i]) fp = v;
      }
      if (fp == nullptr) return std::nullopt;
      path.offsets_.push_back(static_cast<size_t>(fp->variant_index));
    }
    if (fp->repeated) return std::nullopt;
    path.steps_.push_back(Step{fp->field, plan->reflection, fp});
    const bool last = i + 1 == names.size();
    if (last) {
      if (!is_leaf_kind(fp->kind)) return std::nullopt;
    } else {
      if (fp->kind != FieldKind::Message) return std::nullopt;
      plan = fp->nested;
    }
  }
  return path;
}

RuntimeValue FieldPath::read(const pb::Message& message) const {
  const pb::Message* m = &message;
  const size_t n = steps_.size();
  for (size_t i = 0; i + 1 < n; ++i) {
    const Step& s = steps_[i];
    // For a oneof member this is also the test that it is the member set.
    if (!s.reflection->HasField(*m, s.field)) return RuntimeValue::missing();
    m = &s.reflection->GetMessage(*m, s.field);
  }
  const Step& s = steps_[n - 1];
  const pb::Reflection* r = s.reflection;
  if ((s.plan->explicit_presence || s.plan->in_oneof) && !r->HasField(*m, s.field)) return RuntimeValue::missing();
  switch (s.plan->kind) {
    case FieldKind::String: return RuntimeValue::string(r->GetStringReference(*m, s.field, nullptr));
    case FieldKind::Bool: return RuntimeValue::boolean(r->GetBool(*m, s.field));
    case FieldKind::Int32:
    case FieldKind::SInt32:
    case FieldKind::SFixed32: return sigma::int_value(r->GetInt32(*m, s.field));
    case FieldKind::Enum: return sigma::int_value(static_cast<int32_t>(r->GetEnumValue(*m, s.field)));
    case FieldKind::UInt32:
    case FieldKind::Fixed32: return sigma::int_value(r->GetUInt32(*m, s.field));
    case FieldKind::Int64:
    case FieldKind::SInt64:
    case FieldKind::SFixed64: return sigma::int_value(r->GetInt64(*m, s.field));
    case FieldKind::UInt64:
    case FieldKind::Fixed64: return sigma::int_value(r->GetUInt64(*m, s.field));
    default: return RuntimeValue::missing();
  }
}

}  // namespace zoral::protos
