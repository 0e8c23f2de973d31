#include "protos/message_plan.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include <google/protobuf/any.pb.h>
#include <google/protobuf/duration.pb.h>
#include <google/protobuf/empty.pb.h>
#include <google/protobuf/field_mask.pb.h>
#include <google/protobuf/struct.pb.h>
#include <google/protobuf/timestamp.pb.h>
#include <google/protobuf/wrappers.pb.h>

#include "protos/engine_profile.h"
#include "qor/xdr/zoral/zoral_service.pb.h"

namespace zoral::protos {
namespace {

namespace pb = google::protobuf;

FieldKind kind_of(const pb::FieldDescriptor* f) {
  switch (f->type()) {
    case pb::FieldDescriptor::TYPE_INT32: return FieldKind::Int32;
    case pb::FieldDescriptor::TYPE_INT64: return FieldKind::Int64;
    case pb::FieldDescriptor::TYPE_UINT32: return FieldKind::UInt32;
    case pb::FieldDescriptor::TYPE_UINT64: return FieldKind::UInt64;
    case pb::FieldDescriptor::TYPE_SINT32: return FieldKind::SInt32;
    case pb::FieldDescriptor::TYPE_SINT64: return FieldKind::SInt64;
    case pb::FieldDescriptor::TYPE_BOOL: return FieldKind::Bool;
    case pb::FieldDescriptor::TYPE_ENUM: return FieldKind::Enum;
    case pb::FieldDescriptor::TYPE_FIXED32: return FieldKind::Fixed32;
    case pb::FieldDescriptor::TYPE_SFIXED32: return FieldKind::SFixed32;
    case pb::FieldDescriptor::TYPE_FIXED64: return FieldKind::Fixed64;
    case pb::FieldDescriptor::TYPE_SFIXED64: return FieldKind::SFixed64;
    case pb::FieldDescriptor::TYPE_FLOAT: return FieldKind::Float;
    case pb::FieldDescriptor::TYPE_DOUBLE: return FieldKind::Double;
    case pb::FieldDescriptor::TYPE_STRING: return FieldKind::String;
    case pb::FieldDescriptor::TYPE_BYTES: return FieldKind::Bytes;
    case pb::FieldDescriptor::TYPE_MESSAGE:
    case pb::FieldDescriptor::TYPE_GROUP: return FieldKind::Message;
  }
  return FieldKind::Bytes;
}

WireType wire_type_of(FieldKind kind) {
  switch (kind) {
    case FieldKind::Fixed64:
    case FieldKind::SFixed64:
    case FieldKind::Double: return WireType::SixtyFourBit;
    case FieldKind::Fixed32:
    case FieldKind::SFixed32:
    case FieldKind::Float: return WireType::ThirtyTwoBit;
    case FieldKind::String:
    case FieldKind::Bytes:
    case FieldKind::Message: return WireType::LengthDelimited;
    default: return WireType::Varint;
  }
}

class PlanSet {
 public:
  PlanSet() {
    const pb::FileDescriptor* roots[] = {
        qor::xdr::zoral::ZoralResponse::descriptor()->file(),
        pb::Struct::descriptor()->file(),
        pb::Duration::descriptor()->file(),
        pb::Timestamp::descriptor()->file(),
        pb::Empty::descriptor()->file(),
        pb::Any::descriptor()->file(),
        pb::FieldMask::descriptor()->file(),
        pb::StringValue::descriptor()->file(),
    };
    for (const auto* file : roots) add_file(file);
    for (auto& plan : order_) fill(*plan);
  }

  const MessagePlan* find(const pb::Descriptor* d) const {
    auto it = plans_.find(d);
    return it == plans_.end() ? nullptr : it->second;
  }

  std::vector<const pb::Descriptor*> descriptors() const {
    std::vector<const pb::Descriptor*> out;
    for (const auto& p : order_) out.push_back(p->descriptor);
    return out;
  }

 private:
  void add_file(const pb::FileDescriptor* file) {
    if (!seen_files_.insert({file, true}).second) return;
    for (int i = 0; i < file->dependency_count(); ++i) add_file(file->dependency(i));
    for (int i = 0; i < file->message_type_count(); ++i) add_message(file->message_type(i));
  }

  void add_message(const pb::Descriptor* d) {
    if (plans_.count(d)) return;
    auto plan = std::make_unique<MessagePlan>();
    plan->descriptor = d;
    plans_[d] = plan.get();
    order_.push_back(std::move(plan));
    for (int i = 0; i < d->nested_type_count(); ++i) add_message(d->nested_type(i));
  }

  void fill(MessagePlan& plan) {
    const pb::Descriptor* d = plan.descriptor;
    plan.prototype = pb::MessageFactory::generated_factory()->GetPrototype(d);
    plan.reflection = plan.prototype->GetReflection();
    plan.short_name = d->name();
    plan.adds_path = adds_path_pair(d);
    plan.map_entry = d->options().map_entry();

    std::vector<const pb::FieldDescriptor*> known;
    for (int i = 0; i < d->field_count(); ++i) {
      if (!is_masked_field(d->field(i))) known.push_back(d->field(i));
    }
    std::sort(known.begin(), known.end(),
              [](auto* a, auto* b) { return a->number() < b->number(); });
    plan.fields.reserve(known.size());
    for (const auto* f : known) {
      FieldPlan fp;
      fp.field = f;
      fp.number = static_cast<uint32_t>(f->number());
      fp.kind = kind_of(f);
      fp.wire_type = wire_type_of(fp.kind);
      fp.repeated = f->is_repeated();
      fp.packed = f->is_packed();
      fp.map = f->is_map();
      fp.in_oneof = f->real_containing_oneof() != nullptr;
      fp.explicit_presence = !fp.repeated && !fp.in_oneof && fp.kind != FieldKind::Message &&
                             f->has_presence();
      fp.record_name = record_field_name(f);
      if (fp.kind == FieldKind::Message) fp.nested = find(f->message_type());
      plan.fields.push_back(fp);
    }

    uint32_t max_number = plan.fields.empty() ? 0 : plan.fields.back().number;
    if (max_number < 8192) {
      plan.index_by_number.assign(max_number + 1, -1);
      for (size_t i = 0; i < plan.fields.size(); ++i) {
        plan.index_by_number[plan.fields[i].number] = static_cast<int16_t>(i);
      }
    }
    plan.plan_by_field_index.assign(static_cast<size_t>(d->field_count()), nullptr);
    for (const auto& fp : plan.fields) {
      plan.plan_by_field_index[static_cast<size_t>(fp.field->index())] = &fp;
    }

    // Write order: ascending number, a oneof at the place of its lowest known member.
    std::vector<std::pair<uint32_t, WriteSlot>> slots;
    std::unordered_map<const pb::OneofDescriptor*, bool> placed;
    for (const auto& fp : plan.fields) {
      if (!fp.in_oneof) {
        slots.push_back({fp.number, WriteSlot{&fp, nullptr}});
      } else if (!placed[fp.field->real_containing_oneof()]) {
        placed[fp.field->real_containing_oneof()] = true;
        slots.push_back({fp.number, WriteSlot{nullptr, fp.field->real_containing_oneof()}});
      }
    }
    for (auto& [number, slot] : slots) plan.write_order.push_back(slot);

    // Record order: declared fields of no oneof, then the oneofs in declaration order.
    for (int i = 0; i < d->field_count(); ++i) {
      const auto* f = d->field(i);
      if (f->real_containing_oneof() || !plan.plan_of(f)) continue;
      RecordMember m;
      m.name = plan.plan_of(f)->record_name;
      m.field = plan.plan_of(f);
      m.json_name = f->name();
      plan.record_order.push_back(std::move(m));
    }
    for (int i = 0; i < d->real_oneof_decl_count(); ++i) {
      const auto* o = d->oneof_decl(i);
      RecordMember m;
      m.name = o->name();
      m.oneof = o;
      m.json_name = o->name();
      for (int k = 0; k < o->field_count(); ++k) {
        auto* fp = const_cast<FieldPlan*>(plan.plan_of(o->field(k)));
        if (fp == nullptr) continue;
        fp->variant_index = static_cast<int16_t>(m.variants.size());
        fp->variant_name = upper_camel(fp->field->name());
        m.variants.push_back(fp);
      }
      for (const FieldPlan* fp : m.variants) m.variant_names.push_back(fp->variant_name);
      if (!m.variants.empty()) plan.record_order.push_back(std::move(m));
    }
  }

  std::unordered_map<const pb::FileDescriptor*, bool> seen_files_;
  std::unordered_map<const pb::Descriptor*, const MessagePlan*> plans_;
  std::vector<std::unique_ptr<MessagePlan>> order_;
};

const PlanSet& plan_set() {
  static const PlanSet set;
  return set;
}

}  // namespace

std::string upper_camel(std::string_view name) {
  std::string out;
  bool word_start = true;
  char prev = 0;
  for (char c : name) {
    if (c == '_') {
      word_start = true;
    } else {
      const bool upper = c >= 'A' && c <= 'Z';
      const bool prev_lower = (prev >= 'a' && prev <= 'z') || (prev >= '0' && prev <= '9');
      if (upper && prev_lower) word_start = true;
      if (word_start) {
        out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
      } else {
        out += upper ? static_cast<char>(c - 'A' + 'a') : c;
      }
      word_start = false;
    }
    prev = c;
  }
  return out;
}

std::string lower_snake(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c >= 'A' && c <= 'Z') {
      if (i > 0) out += '_';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

const FieldPlan* MessagePlan::find(uint32_t number) const {
  if (number < index_by_number.size()) {
    const int16_t i = index_by_number[number];
    return i < 0 ? nullptr : &fields[static_cast<size_t>(i)];
  }
  if (!index_by_number.empty() || fields.empty()) return nullptr;
  auto it = std::lower_bound(fields.begin(), fields.end(), number,
                             [](const FieldPlan& f, uint32_t n) { return f.number < n; });
  return (it != fields.end() && it->number == number) ? &*it : nullptr;
}

const MessagePlan* plan_for(const google::protobuf::Descriptor* descriptor) {
  return plan_set().find(descriptor);
}

std::vector<const google::protobuf::Descriptor*> planned_descriptors() {
  return plan_set().descriptors();
}

}  // namespace zoral::protos
