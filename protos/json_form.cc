#include "protos/json_form.h"

#include <google/protobuf/any.pb.h>
#include <google/protobuf/duration.pb.h>
#include <google/protobuf/struct.pb.h>
#include <google/protobuf/timestamp.pb.h>
#include <spdlog/spdlog.h>

#include "core/serde/json.h"
#include "protos/json_registry.h"
#include "protos/message_plan.h"
#include "protos/type_registry.h"
#include "protos/well_known_time.h"

namespace zoral::protos {
namespace {

namespace pb = google::protobuf;
using serde::Ctx;
using serde::Kind;
using serde::Value;

// The well-known types whose forms are not the generic record form.
enum class Special { None, Timestamp, Duration, Any, Struct, Value, ListValue };

Special special_of(const pb::Descriptor* d) {
  if (d->file()->package() != "google.protobuf") return Special::None;
  const std::string& n = d->name();
  if (n == "Timestamp") return Special::Timestamp;
  if (n == "Duration") return Special::Duration;
  if (n == "Any") return Special::Any;
  if (n == "Struct") return Special::Struct;
  if (n == "Value") return Special::Value;
  if (n == "ListValue") return Special::ListValue;
  return Special::None;
}

// ---- writer

void write_message(const pb::Message& m, std::string& out);

void write_timestamp(const pb::Message& m, std::string& out) {
  const auto& ts = static_cast<const pb::Timestamp&>(m);
  bool clamped = false;
  std::string text = rfc3339_text(ts, &clamped);
  if (clamped) {
    spdlog::warn("timestamp {}s {}ns lies beyond the calendar; written as {}", ts.seconds(), ts.nanos(), text);
  }
  serde::write_string(out, text);
}

void write_struct_value(const pb::Value& v, std::string& out);

void write_struct(const pb::Struct& s, std::string& out) {
  out += '{';
  bool first = true;
  for (const auto& [key, value] : s.fields()) {
    if (!first) out += ',';
    first = false;
    serde::write_string(out, key);
    out += ':';
    write_struct_value(value, out);
  }
  out += '}';
}

void write_list_value(const pb::ListValue& l, std::string& out) {
  out += '[';
  for (int i = 0; i < l.values_size(); ++i) {
    if (i) out += ',';
    write_struct_value(l.values(i), out);
  }
  out += ']';
}

void write_struct_value(const pb::Value& v, std::string& out) {
  switch (v.kind_case()) {
    case pb::Value::kNumberValue: serde::write_f64(out, v.number_value()); return;
    case pb::Value::kStringValue: serde::write_string(out, v.string_value()); return;
    case pb::Value::kBoolValue: out += v.bool_value() ? "true" : "false"; return;
    case pb::Value::kStructValue: write_struct(v.struct_value(), out); return;
    case pb::Value::kListValue: write_list_value(v.list_value(), out); return;
    default: out += "null"; return;
  }
}

void write_any(const pb::Any& any, std::string& out) {
  auto unpacked = try_unpack(any);
  if (auto* boxed = std::get_if<std::unique_ptr<MessageSerde>>(&unpacked)) {
    write_boxed_json(**boxed, out);
    return;
  }
  // Not registered or not decodable: the stored URL and bytes as they are.
  out += "{\"@type\":";
  serde::write_string(out, any.type_url());
  out += ",\"value\":[";
  for (size_t i = 0; i < any.value().size(); ++i) {
    if (i) out += ',';
    serde::write_u64(out, static_cast<unsigned char>(any.value()[i]));
  }
  out += "]}";
}

void write_scalar(const pb::Message& m, const FieldPlan& fp, std::string& out) {
  const pb::Reflection* r = m.GetReflection();
  const pb::FieldDescriptor* f = fp.field;
  switch (fp.kind) {
    case FieldKind::Int32:
    case FieldKind::SInt32:
    case FieldKind::SFixed32: serde::write_i64(out, r->GetInt32(m, f)); return;
    case FieldKind::Int64:
    case FieldKind::SInt64:
    case FieldKind::SFixed64: serde::write_i64(out, r->GetInt64(m, f)); return;
    case FieldKind::UInt32:
    case FieldKind::Fixed32: serde::write_u64(out, r->GetUInt32(m, f)); return;
    case FieldKind::UInt64:
    case FieldKind::Fixed64: serde::write_u64(out, r->GetUInt64(m, f)); return;
    case FieldKind::Bool: out += r->GetBool(m, f) ? "true" : "false"; return;
    case FieldKind::Enum: serde::write_i64(out, r->GetEnumValue(m, f)); return;
    case FieldKind::Float: serde::write_f64(out, r->GetFloat(m, f)); return;
    case FieldKind::Double: serde::write_f64(out, r->GetDouble(m, f)); return;
    case FieldKind::String: {
      std::string scratch;
      serde::write_string(out, r->GetStringReference(m, f, &scratch));
      return;
    }
    case FieldKind::Bytes: {
      std::string scratch;
      const std::string& b = r->GetStringReference(m, f, &scratch);
      out += '[';
      for (size_t i = 0; i < b.size(); ++i) {
        if (i) out += ',';
        serde::write_u64(out, static_cast<unsigned char>(b[i]));
      }
      out += ']';
      return;
    }
    case FieldKind::Message: write_message(r->GetMessage(m, f), out); return;
  }
}

void write_element(const pb::Message& m, const FieldPlan& fp, int i, std::string& out) {
  const pb::Reflection* r = m.GetReflection();
  const pb::FieldDescriptor* f = fp.field;
  switch (fp.kind) {
    case FieldKind::Int32:
    case FieldKind::SInt32:
    case FieldKind::SFixed32: serde::write_i64(out, r->GetRepeatedInt32(m, f, i)); return;
    case FieldKind::Int64:
    case FieldKind::SInt64:
    case FieldKind::SFixed64: serde::write_i64(out, r->GetRepeatedInt64(m, f, i)); return;
    case FieldKind::UInt32:
    case FieldKind::Fixed32: serde::write_u64(out, r->GetRepeatedUInt32(m, f, i)); return;
    case FieldKind::UInt64:
    case FieldKind::Fixed64: serde::write_u64(out, r->GetRepeatedUInt64(m, f, i)); return;
    case FieldKind::Bool: out += r->GetRepeatedBool(m, f, i) ? "true" : "false"; return;
    case FieldKind::Enum: serde::write_i64(out, r->GetRepeatedEnumValue(m, f, i)); return;
    case FieldKind::Float: serde::write_f64(out, r->GetRepeatedFloat(m, f, i)); return;
    case FieldKind::Double: serde::write_f64(out, r->GetRepeatedDouble(m, f, i)); return;
    case FieldKind::String: {
      std::string scratch;
      serde::write_string(out, r->GetRepeatedStringReference(m, f, i, &scratch));
      return;
    }
    case FieldKind::Bytes: {
      std::string scratch;
      const std::string& b = r->GetRepeatedStringReference(m, f, i, &scratch);
      out += '[';
      for (size_t k = 0; k < b.size(); ++k) {
        if (k) out += ',';
        serde::write_u64(out, static_cast<unsigned char>(b[k]));
      }
      out += ']';
      return;
    }
    case FieldKind::Message: write_message(r->GetRepeatedMessage(m, f, i), out); return;
  }
}

void write_member(const pb::Message& m, const RecordMember& rm, std::string& out) {
  const pb::Reflection* r = m.GetReflection();
  if (rm.oneof != nullptr) {
    const pb::FieldDescriptor* set = r->GetOneofFieldDescriptor(m, rm.oneof);
    const MessagePlan* plan = plan_for(m.GetDescriptor());
    const FieldPlan* fp = set ? plan->plan_of(set) : nullptr;
    if (fp == nullptr) {
      out += "null";
      return;
    }
    out += '{';
    serde::write_string(out, fp->variant_name);
    out += ':';
    write_scalar(m, *fp, out);
    out += '}';
    return;
  }
  const FieldPlan& fp = *rm.field;
  if (fp.repeated) {
    out += '[';
    const int n = r->FieldSize(m, fp.field);
    for (int i = 0; i < n; ++i) {
      if (i) out += ',';
      write_element(m, fp, i, out);
    }
    out += ']';
    return;
  }
  if ((fp.kind == FieldKind::Message || fp.explicit_presence) && !r->HasField(m, fp.field)) {
    out += "null";
    return;
  }
  write_scalar(m, fp, out);
}

void write_message(const pb::Message& m, std::string& out) {
  switch (special_of(m.GetDescriptor())) {
    case Special::Timestamp: write_timestamp(m, out); return;
    case Special::Any: write_any(static_cast<const pb::Any&>(m), out); return;
    case Special::Struct: write_struct(static_cast<const pb::Struct&>(m), out); return;
    case Special::Value: write_struct_value(static_cast<const pb::Value&>(m), out); return;
    case Special::ListValue: write_list_value(static_cast<const pb::ListValue&>(m), out); return;
    default: break;  // Duration is an ordinary record of two fields
  }
  const MessagePlan* plan = plan_for(m.GetDescriptor());
  out += '{';
  bool first = true;
  for (const RecordMember& rm : plan->record_order) {
    if (!first) out += ',';
    first = false;
    serde::write_string(out, rm.json_name);
    out += ':';
    write_member(m, rm, out);
  }
  out += '}';
}

// ---- reader

bool read_message(const Value& v, pb::Message& m, Ctx& ctx);

bool read_i32(const Value& v, int32_t& out, Ctx& ctx) {
  int64_t x = 0;
  if (!serde::read_i64(v, x, ctx, "i32", INT32_MIN, INT32_MAX)) return false;
  out = static_cast<int32_t>(x);
  return true;
}

bool read_u32(const Value& v, uint32_t& out, Ctx& ctx) {
  uint64_t x = 0;
  if (!serde::read_u64(v, x, ctx, "u32", UINT32_MAX)) return false;
  out = static_cast<uint32_t>(x);
  return true;
}

bool read_f64(const Value& v, double& out, Ctx& ctx) {
  switch (v.kind) {
    case Kind::F64: out = v.f; return true;
    case Kind::U64: out = static_cast<double>(v.u); return true;
    case Kind::I64: out = static_cast<double>(v.i); return true;
    default: return ctx.invalid_type(v, "f64");
  }
}

bool read_bytes(const Value& v, std::string& out, Ctx& ctx) {
  if (v.kind != Kind::Array) return ctx.invalid_type(v, "a sequence");
  out.clear();
  out.reserve(v.items.size());
  for (const Value& item : v.items) {
    uint64_t b = 0;
    if (!serde::read_u64(item, b, ctx, "u8", 255)) return false;
    out += static_cast<char>(b);
  }
  return true;
}

// Reads one value of the field's kind: into the field itself when `index` is -1, else
// appended to the repeated field.
bool read_value(const Value& v, pb::Message& m, const FieldPlan& fp, bool append, Ctx& ctx) {
  const pb::Reflection* r = m.GetReflection();
  const pb::FieldDescriptor* f = fp.field;
  switch (fp.kind) {
    case FieldKind::Int32:
    case FieldKind::SInt32:
    case FieldKind::SFixed32:
    case FieldKind::Enum: {
      int32_t x = 0;
      if (!read_i32(v, x, ctx)) return false;
      if (fp.kind == FieldKind::Enum) append ? r->AddEnumValue(&m, f, x) : r->SetEnumValue(&m, f, x);
      else append ? r->AddInt32(&m, f, x) : r->SetInt32(&m, f, x);
      return true;
    }
    case FieldKind::Int64:
    case FieldKind::SInt64:
    case FieldKind::SFixed64: {
      int64_t x = 0;
      if (!serde::read_i64(v, x, ctx)) return false;
      append ? r->AddInt64(&m, f, x) : r->SetInt64(&m, f, x);
      return true;
    }
    case FieldKind::UInt32:
    case FieldKind::Fixed32: {
      uint32_t x = 0;
      if (!read_u32(v, x, ctx)) return false;
      append ? r->AddUInt32(&m, f, x) : r->SetUInt32(&m, f, x);
      return true;
    }
    case FieldKind::UInt64:
    case FieldKind::Fixed64: {
      uint64_t x = 0;
      if (!serde::read_u64(v, x, ctx)) return false;
      append ? r->AddUInt64(&m, f, x) : r->SetUInt64(&m, f, x);
      return true;
    }
    case FieldKind::Bool: {
      bool x = 0;
      if (!serde::read_bool(v, x, ctx)) return false;
      append ? r->AddBool(&m, f, x) : r->SetBool(&m, f, x);
      return true;
    }
    case FieldKind::Float:
    case FieldKind::Double: {
      double x = 0;
      if (!read_f64(v, x, ctx)) return false;
      if (fp.kind == FieldKind::Float) append ? r->AddFloat(&m, f, static_cast<float>(x)) : r->SetFloat(&m, f, static_cast<float>(x));
      else append ? r->AddDouble(&m, f, x) : r->SetDouble(&m, f, x);
      return true;
    }
    case FieldKind::String: {
      std::string x;
      if (!serde::read_string(v, x, ctx)) return false;
      append ? r->AddString(&m, f, std::move(x)) : r->SetString(&m, f, std::move(x));
      return true;
    }
    case FieldKind::Bytes: {
      std::string x;
      if (!read_bytes(v, x, ctx)) return false;
      append ? r->AddString(&m, f, std::move(x)) : r->SetString(&m, f, std::move(x));
      return true;
    }
    case FieldKind::Message:
      return read_message(v, append ? *r->AddMessage(&m, f) : *r->MutableMessage(&m, f), ctx);
  }
  return false;
}

bool may_be_absent(const RecordMember& rm) {
  if (rm.oneof != nullptr) return true;
  return !rm.field->repeated && (rm.field->kind == FieldKind::Message || rm.field->explicit_presence);
}

bool read_member(const Value& v, pb::Message& m, const RecordMember& rm, Ctx& ctx) {
  if (rm.oneof != nullptr) {
    if (v.kind == Kind::Null) return true;
    size_t index = 0;
    const Value* body = nullptr;
    if (!serde::read_variant(v, rm.variant_names.data(), rm.variant_names.size(), index, body, ctx)) return false;
    // Every variant carries a body; a bare name is a unit variant.
    if (body == nullptr) return ctx.bare_variant(v, "newtype variant");
    return read_value(*body, m, *rm.variants[index], false, ctx);
  }
  const FieldPlan& fp = *rm.field;
  if (fp.repeated) {
    if (v.kind != Kind::Array) return ctx.invalid_type(v, "a sequence");
    for (const Value& item : v.items) {
      if (!read_value(item, m, fp, true, ctx)) return false;
    }
    return true;
  }
  if (v.kind == Kind::Null && may_be_absent(rm)) return true;
  return read_value(v, m, fp, false, ctx);
}

std::string struct_expect(const pb::Descriptor* d) { return "struct " + d->name(); }

bool read_record_seq(const Value& v, pb::Message& m, const MessagePlan& plan, Ctx& ctx) {
  const size_t n = plan.record_order.size();
  for (size_t k = 0; k < n; ++k) {
    if (k >= v.items.size()) {
      return ctx.invalid_length(k, serde::text::with_elements(struct_expect(plan.descriptor), n), v);
    }
    if (!read_member(v.items[k], m, plan.record_order[k], ctx)) return false;
  }
  if (v.items.size() > n) return ctx.long_sequence(v, n);
  return true;
}

size_t member_index(const MessagePlan& plan, std::string_view key) {
  for (size_t k = 0; k < plan.record_order.size(); ++k) {
    if (plan.record_order[k].json_name == key) return k;
  }
  return plan.record_order.size();
}

bool read_record(const Value& v, pb::Message& m, const MessagePlan& plan, Ctx& ctx) {
  if (v.kind == Kind::Array) return read_record_seq(v, m, plan, ctx);
  if (v.kind != Kind::Object) return ctx.invalid_type(v, struct_expect(plan.descriptor));
  const size_t n = plan.record_order.size();
  std::vector<bool> seen(n, false);
  for (const serde::Member& member : v.members) {
    size_t k = n;
    if (member.key_is_text()) k = member_index(plan, member.key);
    else if (member.key_is_position()) k = member.key_number < n ? member.key_number : n;
    else return ctx.invalid_type(member.key_value(), "field identifier");
    if (k == n) continue;
    if (seen[k]) return ctx.duplicate_field(plan.record_order[k].json_name, member);
    seen[k] = true;
    if (!read_member(member.value, m, plan.record_order[k], ctx)) return false;
  }
  for (size_t k = 0; k < n; ++k) {
    if (!seen[k] && !may_be_absent(plan.record_order[k])) {
      return ctx.missing_field(plan.record_order[k].json_name, v);
    }
  }
  return true;
}

bool read_timestamp(const Value& v, pb::Timestamp& ts, Ctx& ctx) {
  if (v.kind != Kind::String) return ctx.invalid_type(v, "Timestamp in RFC3339 format");
  auto parsed = parse_rfc3339(v.s);
  if (auto* e = std::get_if<DateTimeParseError>(&parsed)) {
    return ctx.fail("Failed to parse " + v.s + " as datetime: ParseError(" + std::string(e->kind) + ")", v.end);
  }
  ts = std::get<pb::Timestamp>(parsed);
  return true;
}

// Both members may be left out (0); no normalising.
bool read_duration(const Value& v, pb::Duration& d, Ctx& ctx) {
  static constexpr std::string_view kNames[] = {"seconds", "nanos"};
  auto read_one = [&](size_t k, const Value& x) {
    if (k == 0) {
      int64_t s = 0;
      if (!serde::read_i64(x, s, ctx)) return false;
      d.set_seconds(s);
    } else {
      int32_t n = 0;
      if (!read_i32(x, n, ctx)) return false;
      d.set_nanos(n);
    }
    return true;
  };
  if (v.kind == Kind::Array) {
    for (size_t k = 0; k < v.items.size() && k < 2; ++k) {
      if (!read_one(k, v.items[k])) return false;
    }
    if (v.items.size() > 2) return ctx.long_sequence(v, 2);
    return true;
  }
  if (v.kind != Kind::Object) return ctx.invalid_type(v, "struct Duration");
  bool seen[2] = {false, false};
  for (const serde::Member& member : v.members) {
    size_t k = 2;
    if (member.key_is_text()) k = member.key == kNames[0] ? 0 : member.key == kNames[1] ? 1 : 2;
    else if (member.key_is_position()) k = member.key_number < 2 ? member.key_number : 2;
    else return ctx.invalid_type(member.key_value(), "field identifier");
    if (k == 2) continue;
    if (seen[k]) return ctx.duplicate_field(kNames[k], member);
    seen[k] = true;
    if (!read_one(k, member.value)) return false;
  }
  return true;
}

bool read_struct_value(const Value& v, pb::Value& out, Ctx& ctx);

bool read_struct(const Value& v, pb::Struct& out, Ctx& ctx) {
  if (v.kind != Kind::Object) return ctx.invalid_type(v, "a kelvora::Struct struct");
  for (const serde::Member& member : v.members) {
    pb::Value item;
    if (!read_struct_value(member.value, item, ctx)) return false;
    (*out.mutable_fields())[member.key] = std::move(item);  // a later duplicate wins
  }
  return true;
}

bool read_list_value(const Value& v, pb::ListValue& out, Ctx& ctx) {
  if (v.kind != Kind::Array) return ctx.invalid_type(v, "a kelvora::ListValue struct");
  for (const Value& item : v.items) {
    if (!read_struct_value(item, *out.add_values(), ctx)) return false;
  }
  return true;
}

bool read_struct_value(const Value& v, pb::Value& out, Ctx& ctx) {
  switch (v.kind) {
    case Kind::Null: out.set_null_value(pb::NULL_VALUE); return true;
    case Kind::Bool: out.set_bool_value(v.b); return true;
    case Kind::U64: out.set_number_value(static_cast<double>(v.u)); return true;
    case Kind::I64: out.set_number_value(static_cast<double>(v.i)); return true;
    case Kind::F64: out.set_number_value(v.f); return true;
    case Kind::String: out.set_string_value(v.s); return true;
    case Kind::Array: return read_list_value(v, *out.mutable_list_value(), ctx);
    case Kind::Object: return read_struct(v, *out.mutable_struct_value(), ctx);
  }
  return false;
}

bool read_any(const Value& v, pb::Any& any, Ctx& ctx) {
  std::unique_ptr<MessageSerde> boxed;
  if (!read_boxed_json(v, boxed, ctx)) return false;
  auto bytes = boxed->encode_message();
  if (auto* e = std::get_if<WireEncodeError>(&bytes)) {
    return ctx.fail("Failed to encode message: " + e->text(), v.end);
  }
  any.set_type_url(std::string(boxed->type_url()));
  any.set_value(std::move(std::get<std::string>(bytes)));
  return true;
}

bool read_message(const Value& v, pb::Message& m, Ctx& ctx) {
  switch (special_of(m.GetDescriptor())) {
    case Special::Timestamp: return read_timestamp(v, static_cast<pb::Timestamp&>(m), ctx);
    case Special::Duration: return read_duration(v, static_cast<pb::Duration&>(m), ctx);
    case Special::Any: return read_any(v, static_cast<pb::Any&>(m), ctx);
    case Special::Struct: return read_struct(v, static_cast<pb::Struct&>(m), ctx);
    case Special::Value:
      if (v.kind == Kind::Null) return m.Clear(), true;  // no kind
      return read_struct_value(v, static_cast<pb::Value&>(m), ctx);
    case Special::ListValue: return read_list_value(v, static_cast<pb::ListValue&>(m), ctx);
    case Special::None: break;
  }
  const MessagePlan* plan = plan_for(m.GetDescriptor());
  if (plan == nullptr) return ctx.fail("no engine form of " + m.GetDescriptor()->full_name(), v.begin);
  return read_record(v, m, *plan, ctx);
}

}  // namespace

void write_json(const pb::Message& message, std::string& out) { write_message(message, out); }

std::string to_json(const pb::Message& message) {
  std::string out;
  write_message(message, out);
  return out;
}

bool read_json(const Value& value, pb::Message& message, Ctx& ctx) { return read_message(value, message, ctx); }

serde::Result<bool> read_json_text(std::string_view text, pb::Message& message) {
  auto parsed = serde::parse_json(text);
  if (!parsed) return serde::Error(serde::with_position(parsed.error(), text));
  Ctx ctx(serde::Policy::json_text(), text);
  if (!read_message(*parsed, message, ctx)) return serde::Error(serde::with_position(ctx.error, text));
  return true;
}

size_t identify_member(const pb::Descriptor* descriptor, std::string_view key) {
  const MessagePlan* plan = plan_for(descriptor);
  return plan ? member_index(*plan, key) : 0;
}

}  // namespace zoral::protos
