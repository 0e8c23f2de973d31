#include "edr/pipeline/valid_text.h"

#include <google/protobuf/descriptor.h>

#include <unordered_map>
#include <vector>

#include "edr/core/utf8_text.h"

namespace travik {

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::OneofDescriptor;
using google::protobuf::Reflection;

// Which fields of a message type can hold text, worked out once per type:
// walking the descriptor is far cheaper than listing the set fields of every
// nested message of every event.
struct Plan {
  std::vector<const FieldDescriptor*> fields;  // text and message fields outside real oneofs
  std::vector<const OneofDescriptor*> oneofs;
};

bool HoldsText(const FieldDescriptor* f) {
  return f->type() == FieldDescriptor::TYPE_STRING || f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE;
}

const Plan& PlanFor(const Descriptor* d) {
  // Per thread, so that posting threads never wait on each other.
  thread_local std::unordered_map<const Descriptor*, Plan> plans;
  auto [it, made] = plans.try_emplace(d);
  if (made) {
    for (int i = 0; i < d->oneof_decl_count(); ++i) {
      if (!d->oneof_decl(i)->is_synthetic()) it->second.oneofs.push_back(d->oneof_decl(i));
    }
    for (int i = 0; i < d->field_count(); ++i) {
      const FieldDescriptor* f = d->field(i);
      if (f->real_containing_oneof() == nullptr && HoldsText(f)) it->second.fields.push_back(f);
    }
  }
  return it->second;
}

int FixField(Message& m, const Reflection& r, const FieldDescriptor* f) {
  int changed = 0;
  if (f->type() == FieldDescriptor::TYPE_STRING) {
    std::string scratch;
    if (f->is_repeated()) {
      const int n = r.FieldSize(m, f);
      for (int i = 0; i < n; ++i) {
        const std::string& text = r.GetRepeatedStringReference(m, f, i, &scratch);
        if (IsValidUtf8(text)) continue;
        r.SetRepeatedString(&m, f, i, ValidUtf8(text));
        ++changed;
      }
    } else {
      const std::string& text = r.GetStringReference(m, f, &scratch);
      if (!IsValidUtf8(text)) {
        r.SetString(&m, f, ValidUtf8(text));
        ++changed;
      }
    }
  } else if (f->is_repeated()) {
    const int n = r.FieldSize(m, f);
    for (int i = 0; i < n; ++i) changed += MakeTextValid(*r.MutableRepeatedMessage(&m, f, i));
  } else if (r.HasField(m, f)) {
    changed += MakeTextValid(*r.MutableMessage(&m, f));
  }
  return changed;
}

}  // namespace

int MakeTextValid(Message& m) {
  const Reflection& r = *m.GetReflection();
  const Plan& plan = PlanFor(m.GetDescriptor());
  int changed = 0;
  for (const FieldDescriptor* f : plan.fields) changed += FixField(m, r, f);
  for (const OneofDescriptor* o : plan.oneofs) {
    const FieldDescriptor* f = r.GetOneofFieldDescriptor(m, o);
    if (f && HoldsText(f)) changed += FixField(m, r, f);
  }
  return changed;
}

}  // namespace travik
