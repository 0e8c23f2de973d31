#include "proto/filter/extractor.h"

#include <fmt/format.h>
#include <google/protobuf/reflection.h>

#include "proto/filter/log.h"

namespace filter::kql {

using google::protobuf::Reflection;

namespace {

std::string PositionsText(const std::vector<int>& p) {
  std::string s = "[";
  for (size_t i = 0; i < p.size(); ++i) s += (i ? " " : "") + std::to_string(p[i]);
  return s + "]";
}

// Whether a field that declares a default holds exactly it.
bool HoldsDefault(const Message& m, const FieldDescriptor* f) {
  const Reflection* r = m.GetReflection();
  switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32: return r->GetInt32(m, f) == f->default_value_int32();
    case FieldDescriptor::CPPTYPE_INT64: return r->GetInt64(m, f) == f->default_value_int64();
    case FieldDescriptor::CPPTYPE_UINT32: return r->GetUInt32(m, f) == f->default_value_uint32();
    case FieldDescriptor::CPPTYPE_UINT64: return r->GetUInt64(m, f) == f->default_value_uint64();
    case FieldDescriptor::CPPTYPE_DOUBLE: return r->GetDouble(m, f) == f->default_value_double();
    case FieldDescriptor::CPPTYPE_FLOAT: return r->GetFloat(m, f) == f->default_value_float();
    case FieldDescriptor::CPPTYPE_BOOL: return r->GetBool(m, f) == f->default_value_bool();
    case FieldDescriptor::CPPTYPE_ENUM: return r->GetEnumValue(m, f) == f->default_value_enum()->number();
    case FieldDescriptor::CPPTYPE_STRING: {
      std::string scratch;
      return r->GetStringReference(m, f, &scratch) == f->default_value_string();
    }
    case FieldDescriptor::CPPTYPE_MESSAGE: return false;
  }
  return false;
}

}  // namespace

int64_t FieldValue::Int() const {
  const Reflection* r = Refl();
  switch (field->type()) {
    case FieldDescriptor::TYPE_INT32:
    case FieldDescriptor::TYPE_SINT32: return r->GetInt32(*message, field);
    case FieldDescriptor::TYPE_INT64:
    case FieldDescriptor::TYPE_SINT64: return r->GetInt64(*message, field);
    case FieldDescriptor::TYPE_UINT32: return static_cast<int64_t>(static_cast<uint64_t>(r->GetUInt32(*message, field)));
    case FieldDescriptor::TYPE_UINT64: return static_cast<int64_t>(r->GetUInt64(*message, field));
    default: return 0;
  }
}

const std::string& FieldValue::Text(std::string* scratch) const {
  return Refl()->GetStringReference(*message, field, scratch);
}

const Message& FieldValue::AsMessage() const { return Refl()->GetMessage(*message, field); }

std::string FieldValue::DebugString() const {
  if (!message || !field) return "<nil>";
  const Reflection* r = message->GetReflection();
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32: return std::to_string(r->GetInt32(*message, field));
    case FieldDescriptor::CPPTYPE_INT64: return std::to_string(r->GetInt64(*message, field));
    case FieldDescriptor::CPPTYPE_UINT32: return std::to_string(r->GetUInt32(*message, field));
    case FieldDescriptor::CPPTYPE_UINT64: return std::to_string(r->GetUInt64(*message, field));
    case FieldDescriptor::CPPTYPE_DOUBLE: return fmt::format("{}", r->GetDouble(*message, field));
    case FieldDescriptor::CPPTYPE_FLOAT: return fmt::format("{}", r->GetFloat(*message, field));
    case FieldDescriptor::CPPTYPE_BOOL: return r->GetBool(*message, field) ? "true" : "false";
    case FieldDescriptor::CPPTYPE_ENUM: return std::to_string(r->GetEnumValue(*message, field));
    case FieldDescriptor::CPPTYPE_STRING: return r->GetString(*message, field);
    case FieldDescriptor::CPPTYPE_MESSAGE: return "{" + r->GetMessage(*message, field).ShortDebugString() + "}";
  }
  return "";
}

template <class... Args>
void ProtoExtractor::Line(bool warn, fmt::format_string<Args...> format, Args&&... args) const {
  if (!optDebug_) return;
  KQLLogger* l = Logger();
  if (l == nullptr) return;
  std::string line(static_cast<size_t>(depth_ > 0 ? depth_ : 0), '\t');
  line += fmt::format(format, std::forward<Args>(args)...);
  if (warn) l->Warn(line);
  else l->Debug(line);
}

void ProtoExtractorWithDebugLogs::Apply(ProtoExtractor& e) const { e.optDebug_ = true; }
void PrebuiltAccessCacher::Apply(ProtoExtractor& e) const { e.cacher_ = this; }
void KeyMapCacher::Apply(ProtoExtractor& e) const { e.cacher_ = this; }

Extracted ProtoExtractor::ExtractValue(std::string_view path, size_t hash) {
  if (cacher_ != nullptr && depth_ == initialDepth) {
    Line(false, "looking for (cached): {}, depth: {}", path, depth_);
    auto [cached, held] = cacher_->Get(path, hash, *msg_);
    if (held) {
      if (cached.IsValid()) {
        if (optDebug_) Line(false, "use cached: {} -> {}", path, cached.Value.DebugString());
        return {cached.Value, cached.Kind, true};
      }
      Line(false, "cache sure, that value doesn't exist: {}", path);
      return {};
    }
  } else {
    Line(false, "looking for: {}, depth: {}", path, depth_);
  }

  std::string_view name = path;
  const Message* search = msg_;
  size_t dot = path.rfind('.');
  if (dot != std::string_view::npos) {
    name = path.substr(dot + 1);
    std::string_view rest = path.substr(0, dot);
    int i = 0;
    for (;;) {
      size_t next = rest.find('.');
      std::string_view element = rest.substr(0, next);
      msg_ = search;
      depth_ = i;
      Extracted step = ExtractValue(element, PathHash(element));
      if (!step.found || step.kind != kKindMessage || step.value.field->is_repeated()) return {};
      search = &step.value.AsMessage();
      if (next == std::string_view::npos) break;
      rest.remove_prefix(next + 1);
      ++i;
    }
  }

  const FieldDescriptor* found = nullptr;
  std::vector<const FieldDescriptor*> fields;
  search->GetReflection()->ListFields(*search, &fields);
  for (const FieldDescriptor* f : fields) {
    if (optDebug_) {
      std::string value = f->is_repeated() ? "[...]" : FieldValue{search, f}.DebugString();
      Line(false, "find:{} ?= field:{} -> {}", name, f->name(), value);
    }
    if (f->name() == name) {
      found = f;
      break;
    }
  }
  // A list has no single value.
  if (found != nullptr && !found->is_repeated()) {
    FieldValue v{search, found};
    if (cacher_ != nullptr && depth_ == initialDepth) cacher_->Cache(path, CachedValue{true, v, v.Kind()});
    return {v, v.Kind(), true};
  }
  if (cacher_ != nullptr && depth_ == initialDepth) cacher_->Cache(path, cacheMiss);
  Line(true, "Key not found: {}", name);
  return {};
}

const char* CheckErrorText(CheckError e) {
  switch (e) {
    case CheckError::kNone: return "";
    case CheckError::FieldNotFound: return "field not found";
    case CheckError::FieldNotAMessage: return "not a message";
    case CheckError::FieldNotABaseType: return "not a field";
  }
  return "";
}

CheckResult ProtoExtractor::Check(std::string_view path) const {
  std::vector<std::string_view> elements;
  for (size_t start = 0;;) {
    size_t dot = path.find('.', start);
    elements.push_back(path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  auto fail = [&](size_t i, CheckError e) {
    std::string rest;
    for (size_t k = i; k < elements.size(); ++k) rest += (k > i ? "." : "") + std::string(elements[k]);
    return CheckResult{rest, e};
  };
  const Descriptor* type = msg_->GetDescriptor();
  for (size_t i = 0; i < elements.size(); ++i) {
    if (type == nullptr) return fail(i, CheckError::FieldNotAMessage);
    const FieldDescriptor* f = type->FindFieldByName(std::string(elements[i]));
    if (f == nullptr) return fail(i, CheckError::FieldNotFound);
    bool is_message = f->type() == FieldDescriptor::TYPE_MESSAGE;
    if (is_message && i + 1 == elements.size()) return fail(i, CheckError::FieldNotABaseType);
    if (!is_message && i + 1 < elements.size()) return fail(i, CheckError::FieldNotAMessage);
    type = is_message ? f->message_type() : nullptr;
  }
  return {};
}

void PrebuiltAccessCacher::Build(const Message& msg) {
  type_ = msg.GetDescriptor();
  generated_class_ = type_->file()->pool() == google::protobuf::DescriptorPool::generated_pool() &&
                             msg.GetReflection()->GetMessageFactory() ==
                                 google::protobuf::MessageFactory::generated_factory()
                         ? &typeid(msg)
                         : nullptr;
  entries_.clear();
  std::string path;
  std::vector<int> positions;
  std::vector<const FieldDescriptor*> fields;
  std::vector<const Descriptor*> open;
  Index(type_, path, positions, fields, open);

  size_t cap = 16;
  while (cap < entries_.size() * 2) cap <<= 1;
  slots_.assign(cap, -1);
  for (size_t i = 0; i < entries_.size(); ++i) {
    size_t s = entries_[i].hash & (cap - 1);
    while (slots_[s] >= 0) s = (s + 1) & (cap - 1);
    slots_[s] = static_cast<int32_t>(i);
  }
}

void PrebuiltAccessCacher::Index(const Descriptor* type, std::string& path, std::vector<int>& positions,
                                 std::vector<const FieldDescriptor*>& fields, std::vector<const Descriptor*>& open) {
  open.push_back(type);
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* f = type->field(i);
    size_t saved = path.size();
    if (!path.empty()) path += '.';
    path += f->name();
    positions.push_back(i);
    fields.push_back(f);
    if (f->type() == FieldDescriptor::TYPE_MESSAGE) {
      const Descriptor* nested = f->message_type();
      if (std::find(open.begin(), open.end(), nested) == open.end()) {
        Log(LogLevel::kDebug, "Indexing nested {}", nested->name());
        Index(nested, path, positions, fields, open);
      }
    } else {
      Entry e{path, PathHash(path), positions, fields, false, false, {}};
      for (const FieldDescriptor* step : fields) {
        e.through_list = e.through_list || step->is_repeated();
        e.defaults = e.defaults || step->has_default_value();
      }
      Log(LogLevel::kDebug, "Indexed {}, path: {}", path, PositionsText(positions));
      if (generated_class_ != nullptr && !e.through_list) {
        google::protobuf::MessageFactory* factory = google::protobuf::MessageFactory::generated_factory();
        for (const FieldDescriptor* step : fields) {
          e.reflections.push_back(factory->GetPrototype(step->containing_type())->GetReflection());
        }
      }
      entries_.push_back(std::move(e));
    }
    path.resize(saved);
    positions.pop_back();
    fields.pop_back();
  }
  open.pop_back();
}

const PrebuiltAccessCacher::Entry* PrebuiltAccessCacher::Find(std::string_view path, size_t hash) const {
  if (slots_.empty()) return nullptr;
  size_t mask = slots_.size() - 1;
  for (size_t s = hash & mask;; s = (s + 1) & mask) {
    int32_t i = slots_[s];
    if (i < 0) return nullptr;
    const Entry& e = entries_[static_cast<size_t>(i)];
    if (e.hash == hash && e.path == path) return &e;
  }
}

const std::vector<int>* PrebuiltAccessCacher::Positions(std::string_view path) const {
  const Entry* e = Find(path, PathHash(path));
  return e ? &e->positions : nullptr;
}

std::pair<CachedValue, bool> PrebuiltAccessCacher::Get(std::string_view path, size_t hash, const Message& msg) const {
  const Entry* e = Find(path, hash);
  if (e == nullptr) return {cacheMiss, true};
  return {AccessEntry(*e, msg), true};
}

CachedValue PrebuiltAccessCacher::AccessEntry(const Entry& e, const Message& msg) const {
  if (e.through_list) return cacheMiss;
  const Message* m = &msg;
  size_t last = e.fields.size() - 1;
  // The generated class the index was built from: its reflections are known.
  if (!e.reflections.empty() && !e.defaults && typeid(msg) == *generated_class_) {
    for (size_t i = 0; i < last; ++i) m = &e.reflections[i]->GetMessage(*m, e.fields[i]);
    FieldValue v{m, e.fields[last], e.reflections[last]};
    return CachedValue{true, v, v.Kind()};
  }
  // Another type than the one indexed: resolve the positions against it.
  if (msg.GetDescriptor() != type_ || e.defaults) return Access(e.positions, msg);
  for (size_t i = 0; i < last; ++i) m = &m->GetReflection()->GetMessage(*m, e.fields[i]);
  FieldValue v{m, e.fields[last]};
  return CachedValue{true, v, v.Kind()};
}

CachedValue PrebuiltAccessCacher::Access(const std::vector<int>& positions, const Message& msg) const {
  if (positions.empty()) return cacheMiss;
  const Message* m = &msg;
  const FieldDescriptor* f = nullptr;
  for (size_t i = 0; i < positions.size(); ++i) {
    if (i > 0) {
      if (f->type() != FieldDescriptor::TYPE_MESSAGE) return cacheMiss;
      m = &m->GetReflection()->GetMessage(*m, f);
    }
    const Descriptor* type = m->GetDescriptor();
    if (positions[i] < 0 || positions[i] >= type->field_count()) return cacheMiss;
    f = type->field(positions[i]);
    if (f->is_repeated()) return cacheMiss;
    if (f->has_default_value() && HoldsDefault(*m, f)) return cacheMiss;
  }
  FieldValue v{m, f};
  return CachedValue{true, v, v.Kind()};
}

std::pair<CachedValue, bool> KeyMapCacher::Get(std::string_view path, size_t, const Message&) const {
  auto it = cache_.find(std::string(path));
  if (it == cache_.end()) return {cacheMiss, false};
  return {it->second, true};
}

bool KeyMapCacher::Cache(std::string_view path, const CachedValue& value) const {
  cache_[std::string(path)] = value;
  return true;
}

}  // namespace filter::kql
