#include "protos/sigma_view.h"

#include <array>
#include <string>

#include "protos/message_plan.h"

namespace zoral::protos {
namespace {

namespace pb = google::protobuf;
using sigma::RuntimeValue;

constexpr std::array<std::string_view, 7> kWithoutView = {
    "qor.xdr.endpoint.DnsQuestion", "qor.xdr.endpoint.DnsSoa", "qor.xdr.endpoint.DnsSrv",
    "qor.xdr.endpoint.DnsMx",       "qor.xdr.endpoint.DnsUri", "qor.xdr.endpoint.DnsOption",
    "qor.xdr.endpoint.DnsResourceRecord",
};

// The records above, resolved once: the lens and the field tables refuse them by pointer.
bool without_view(const pb::Descriptor* d) {
  static const std::array<const pb::Descriptor*, kWithoutView.size()> resolved = [] {
    std::array<const pb::Descriptor*, kWithoutView.size()> out{};
    (void)plan_for(nullptr);  // links the schema in, so the pool knows every type
    for (size_t i = 0; i < kWithoutView.size(); ++i) {
      out[i] = pb::DescriptorPool::generated_pool()->FindMessageTypeByName(std::string(kWithoutView[i]));
    }
    return out;
  }();
  for (const pb::Descriptor* r : resolved) {
    if (r == d) return true;
  }
  return false;
}

bool is_well_known(const pb::Descriptor* d, std::string_view name) {
  return d->file()->package() == "google.protobuf" && d->name() == name;
}

// "qor.xdr.endpoint.linux" -> "protos::endpoint::linux".
std::string namespace_of(const pb::Descriptor* d) {
  std::string package = d->file()->package();
  constexpr std::string_view kRoot = "qor.xdr.";
  if (package.compare(0, kRoot.size(), kRoot) == 0) package = "protos." + package.substr(kRoot.size());
  std::string out;
  for (char c : package) {
    if (c == '.') out += "::";
    else out += c;
  }
  // A nested message type lives in its holders' modules.
  std::vector<const pb::Descriptor*> holders;
  for (const pb::Descriptor* h = d->containing_type(); h != nullptr; h = h->containing_type()) holders.push_back(h);
  for (auto it = holders.rbegin(); it != holders.rend(); ++it) out += "::" + lower_snake((*it)->name());
  return out;
}

sigma::SigmaTypeDecl field_decl(const FieldPlan& fp) {
  if (fp.repeated || fp.kind == FieldKind::Bytes) return sigma::list_decl();
  switch (fp.kind) {
    case FieldKind::String: return sigma::primitive_decl("String");
    case FieldKind::Bool: return sigma::primitive_decl("bool");
    case FieldKind::Int32:
    case FieldKind::SInt32:
    case FieldKind::SFixed32:
    case FieldKind::Enum: return sigma::primitive_decl("i32");
    case FieldKind::UInt32:
    case FieldKind::Fixed32: return sigma::primitive_decl("u32");
    case FieldKind::Int64:
    case FieldKind::SInt64:
    case FieldKind::SFixed64: return sigma::primitive_decl("i64");
    case FieldKind::UInt64:
    case FieldKind::Fixed64: return sigma::primitive_decl("u64");
    case FieldKind::Float: return sigma::primitive_decl("f32");
    case FieldKind::Double: return sigma::primitive_decl("f64");
    case FieldKind::Message: return export_type(fp.field->message_type());
    case FieldKind::Bytes: break;
  }
  return sigma::list_decl();
}

void extend_field(const FieldPlan& fp, sigma::SigmaSchema& schema) {
  if (fp.kind == FieldKind::Message && !fp.repeated) {
    extend_schema(fp.field->message_type(), schema);
    return;
  }
  sigma::extend_with_leaf(schema, field_decl(fp));
}

const RecordMember* find_member(const pb::OneofDescriptor* oneof) {
  const MessagePlan* plan = plan_for(oneof->containing_type());
  if (plan == nullptr) return nullptr;
  for (const RecordMember& rm : plan->record_order) {
    if (rm.oneof == oneof) return &rm;
  }
  return nullptr;
}

RuntimeValue leaf(const pb::Message& m, const FieldPlan& fp) {
  const pb::Reflection* r = m.GetReflection();
  const pb::FieldDescriptor* f = fp.field;
  switch (fp.kind) {
    case FieldKind::String: {
      // Generated messages hand out their own storage: the scratch stays untouched.
      const std::string& s = r->GetStringReference(m, f, nullptr);
      return RuntimeValue::string(s);
    }
    case FieldKind::Bool: return RuntimeValue::boolean(r->GetBool(m, f));
    case FieldKind::Int32:
    case FieldKind::SInt32:
    case FieldKind::SFixed32: return sigma::int_value(r->GetInt32(m, f));
    case FieldKind::Enum: return sigma::int_value(static_cast<int32_t>(r->GetEnumValue(m, f)));
    case FieldKind::UInt32:
    case FieldKind::Fixed32: return sigma::int_value(r->GetUInt32(m, f));
    case FieldKind::Int64:
    case FieldKind::SInt64:
    case FieldKind::SFixed64: return sigma::int_value(r->GetInt64(m, f));
    case FieldKind::UInt64:
    case FieldKind::Fixed64: return sigma::int_value(r->GetUInt64(m, f));
    default: return RuntimeValue::missing();
  }
}

}  // namespace

bool has_sigma_view(const pb::Descriptor* d) {
  if (without_view(d)) return false;
  if (d->file()->package() == "google.protobuf") {
    return d->name() == "Timestamp" || d->name() == "Duration";
  }
  return plan_for(d) != nullptr;
}

sigma::SigmaTypeDecl export_type(const pb::Descriptor* d) {
  if (is_well_known(d, "Timestamp")) return sigma::timestamp_decl();
  if (is_well_known(d, "Duration")) return sigma::pb_duration_decl();
  return {namespace_of(d), d->name(), false};
}

sigma::SigmaFields export_fields(const pb::Descriptor* d) {
  if (is_well_known(d, "Timestamp") || is_well_known(d, "Duration")) return sigma::well_known_time_fields();
  sigma::SigmaFields out;
  const MessagePlan* plan = without_view(d) ? nullptr : plan_for(d);
  if (plan == nullptr) return out;
  for (size_t k = 0; k < plan->record_order.size(); ++k) {
    const RecordMember& rm = plan->record_order[k];
    if (rm.oneof != nullptr) {
      out.emplace(sigma::SigmaField{std::string(rm.name), k, true}, export_type(rm.oneof));
      continue;
    }
    const FieldPlan& fp = *rm.field;
    const bool optional = !fp.repeated && (fp.kind == FieldKind::Message || fp.explicit_presence);
    out.emplace(sigma::SigmaField{std::string(rm.name), k, optional}, field_decl(fp));
  }
  return out;
}

void extend_schema(const pb::Descriptor* d, sigma::SigmaSchema& schema) {
  if (is_well_known(d, "Timestamp") || is_well_known(d, "Duration")) {
    sigma::extend_with_well_known_time(schema, export_type(d));
    return;
  }
  if (without_view(d)) return;
  sigma::SigmaTypeDecl decl = export_type(d);
  if (schema.contains(decl)) return;
  // Inserted before the field types are visited, so a type that reaches itself stops here.
  schema.insert(std::move(decl), export_fields(d));
  const MessagePlan* plan = plan_for(d);
  if (plan == nullptr) return;
  for (const RecordMember& rm : plan->record_order) {
    if (rm.oneof != nullptr) extend_schema(rm.oneof, schema);
    else extend_field(*rm.field, schema);
  }
}

sigma::SigmaTypeDecl export_type(const pb::OneofDescriptor* oneof) {
  const pb::Descriptor* owner = oneof->containing_type();
  return {namespace_of(owner) + "::" + lower_snake(owner->name()), upper_camel(oneof->name()), true};
}

sigma::SigmaFields export_fields(const pb::OneofDescriptor* oneof) {
  sigma::SigmaFields out;
  const RecordMember* rm = find_member(oneof);
  if (rm == nullptr) return out;
  for (size_t k = 0; k < rm->variants.size(); ++k) {
    out.emplace(sigma::SigmaField{rm->variants[k]->field->name(), k, false}, field_decl(*rm->variants[k]));
  }
  return out;
}

void extend_schema(const pb::OneofDescriptor* oneof, sigma::SigmaSchema& schema) {
  sigma::SigmaTypeDecl decl = export_type(oneof);
  if (schema.contains(decl)) return;
  schema.insert(std::move(decl), export_fields(oneof));
  const RecordMember* rm = find_member(oneof);
  if (rm == nullptr) return;
  for (const FieldPlan* fp : rm->variants) extend_field(*fp, schema);
}

RuntimeValue runtime_value_by_offsets(const pb::Message& message, sigma::OffsetPath path) {
  // The DNS records are reached only through lists, which the lens never enters, so only
  // a direct call can meet one.
  if (without_view(message.GetDescriptor())) return RuntimeValue::missing();
  const pb::Message* m = &message;
  for (;;) {
    const pb::Descriptor* d = m->GetDescriptor();
    if (d->file()->package() == "google.protobuf") {
      if (is_well_known(d, "Timestamp") || is_well_known(d, "Duration")) {
        const pb::Reflection* r = m->GetReflection();
        return sigma::well_known_time_value(r->GetInt64(*m, d->field(0)), r->GetInt32(*m, d->field(1)), path);
      }
      return RuntimeValue::missing();
    }
    const MessagePlan* plan = plan_for(d);
    if (plan == nullptr || path.empty() || path[0] >= plan->record_order.size()) return RuntimeValue::missing();
    const RecordMember& rm = plan->record_order[path[0]];
    const pb::Reflection* r = plan->reflection;
    const FieldPlan* fp = rm.field;
    path = path.subspan(1);
    if (rm.oneof != nullptr) {
      const pb::FieldDescriptor* set = r->GetOneofFieldDescriptor(*m, rm.oneof);
      if (set == nullptr || path.empty()) return RuntimeValue::missing();
      fp = plan->plan_of(set);
      if (fp == nullptr || path[0] != static_cast<size_t>(fp->variant_index)) return RuntimeValue::missing();
      path = path.subspan(1);
      // A scalar member is a leaf of the oneof.
      if (fp->kind != FieldKind::Message) return path.empty() ? leaf(*m, *fp) : RuntimeValue::missing();
      if (path.empty()) return RuntimeValue::missing();
      m = &r->GetMessage(*m, fp->field);
      continue;
    }
    if (fp->repeated || fp->kind == FieldKind::Bytes) return RuntimeValue::missing();
    if (fp->kind == FieldKind::Message) {
      if (path.empty() || !r->HasField(*m, fp->field)) return RuntimeValue::missing();
      m = &r->GetMessage(*m, fp->field);
      continue;
    }
    if (!path.empty()) return RuntimeValue::missing();
    if (fp->explicit_presence && !r->HasField(*m, fp->field)) return RuntimeValue::missing();
    return leaf(*m, *fp);
  }
}

}  // namespace zoral::protos
