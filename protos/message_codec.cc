#include "protos/message_codec.h"

#include <bit>
#include <cstdlib>
#include <memory>
#include <vector>

namespace zoral::protos {
namespace {

namespace pb = google::protobuf;
using Refl = pb::Reflection;

uint64_t zigzag32(int32_t v) {
  return static_cast<uint32_t>((static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31));
}
uint64_t zigzag64(int64_t v) {
  return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}

uint64_t read_le(const uint8_t* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

// Reads the raw value of a scalar kind whose wire type was checked.
WireStatus read_scalar(const FieldPlan& fp, WireInput& in, uint64_t& raw) {
  switch (fp.wire_type) {
    case WireType::SixtyFourBit:
    case WireType::ThirtyTwoBit: {
      const size_t n = fp.wire_type == WireType::SixtyFourBit ? 8 : 4;
      if (in.remaining() < n) return WireStatus("buffer underflow");
      raw = read_le(in.data(), n);
      in.advance(n);
      return {};
    }
    default: return read_varint_value(in, raw);
  }
}

void set_scalar(const FieldPlan& fp, const Refl* r, pb::Message& m, uint64_t raw) {
  const auto* f = fp.field;
  const bool add = fp.repeated;
  switch (fp.kind) {
    case FieldKind::Int32:
    case FieldKind::SFixed32: {
      const auto v = static_cast<int32_t>(static_cast<uint32_t>(raw));
      add ? r->AddInt32(&m, f, v) : r->SetInt32(&m, f, v);
      break;
    }
    case FieldKind::SInt32: {
      const auto u = static_cast<uint32_t>(raw);
      const auto v = static_cast<int32_t>((u >> 1) ^ (~(u & 1) + 1));
      add ? r->AddInt32(&m, f, v) : r->SetInt32(&m, f, v);
      break;
    }
    case FieldKind::Int64:
    case FieldKind::SFixed64: {
      const auto v = static_cast<int64_t>(raw);
      add ? r->AddInt64(&m, f, v) : r->SetInt64(&m, f, v);
      break;
    }
    case FieldKind::SInt64: {
      const auto v = static_cast<int64_t>((raw >> 1) ^ (~(raw & 1) + 1));
      add ? r->AddInt64(&m, f, v) : r->SetInt64(&m, f, v);
      break;
    }
    case FieldKind::UInt32:
    case FieldKind::Fixed32: {
      const auto v = static_cast<uint32_t>(raw);
      add ? r->AddUInt32(&m, f, v) : r->SetUInt32(&m, f, v);
      break;
    }
    case FieldKind::UInt64:
    case FieldKind::Fixed64: add ? r->AddUInt64(&m, f, raw) : r->SetUInt64(&m, f, raw); break;
    case FieldKind::Bool: add ? r->AddBool(&m, f, raw != 0) : r->SetBool(&m, f, raw != 0); break;
    case FieldKind::Enum: {
      const auto v = static_cast<int32_t>(static_cast<uint32_t>(raw));
      add ? r->AddEnumValue(&m, f, v) : r->SetEnumValue(&m, f, v);
      break;
    }
    case FieldKind::Float: {
      const float v = std::bit_cast<float>(static_cast<uint32_t>(raw));
      add ? r->AddFloat(&m, f, v) : r->SetFloat(&m, f, v);
      break;
    }
    case FieldKind::Double: {
      const double v = std::bit_cast<double>(raw);
      add ? r->AddDouble(&m, f, v) : r->SetDouble(&m, f, v);
      break;
    }
    default: break;
  }
}

// Reads a length-delimited text or byte run; `utf8` adds the text check.
WireStatus read_text(WireInput& in, bool utf8, std::string& out) {
  uint64_t length = 0;
  if (auto s = read_varint_value(in, length); !s) return s;
  if (length > in.remaining()) return WireStatus("buffer underflow");
  const uint8_t* p = in.data();
  in.advance(static_cast<size_t>(length));
  if (utf8 && !is_utf8(p, static_cast<size_t>(length))) {
    return WireStatus("invalid string value: data is not UTF-8 encoded");
  }
  out.assign(reinterpret_cast<const char*>(p), static_cast<size_t>(length));
  return {};
}

WireStatus nested_step(const FieldPlan& fp, pb::Message& target, WireType wt, WireInput& in,
                       uint32_t budget) {
  if (wt != WireType::LengthDelimited) return wrong_wire_type(wt, WireType::LengthDelimited);
  if (budget == 0) return WireStatus("recursion limit reached");
  return merge_body(*fp.nested, target, in, budget - 1);
}

// Map entries replace an earlier entry with the same key.
void insert_map_entry(const FieldPlan& fp, const Refl* r, pb::Message& m, pb::Message* entry) {
  const auto* key_field = fp.nested->descriptor->map_key();
  const Refl* er = entry->GetReflection();
  const int size = r->FieldSize(m, fp.field);
  for (int i = 0; i < size; ++i) {
    pb::Message* existing = r->MutableRepeatedMessage(&m, fp.field, i);
    bool same = false;
    switch (key_field->cpp_type()) {
      case pb::FieldDescriptor::CPPTYPE_STRING:
        same = er->GetString(*entry, key_field) == er->GetString(*existing, key_field);
        break;
      case pb::FieldDescriptor::CPPTYPE_INT32: same = er->GetInt32(*entry, key_field) == er->GetInt32(*existing, key_field); break;
      case pb::FieldDescriptor::CPPTYPE_INT64: same = er->GetInt64(*entry, key_field) == er->GetInt64(*existing, key_field); break;
      case pb::FieldDescriptor::CPPTYPE_UINT32: same = er->GetUInt32(*entry, key_field) == er->GetUInt32(*existing, key_field); break;
      case pb::FieldDescriptor::CPPTYPE_UINT64: same = er->GetUInt64(*entry, key_field) == er->GetUInt64(*existing, key_field); break;
      case pb::FieldDescriptor::CPPTYPE_BOOL: same = er->GetBool(*entry, key_field) == er->GetBool(*existing, key_field); break;
      default: break;
    }
    if (same) {
      existing->GetReflection()->Swap(existing, entry);
      delete entry;
      return;
    }
  }
  r->AddAllocatedMessage(&m, fp.field, entry);
}

WireStatus merge_known(const FieldPlan& fp, const Refl* r, pb::Message& m, WireType wt, WireInput& in,
                       uint32_t budget) {
  const auto* f = fp.field;
  switch (fp.kind) {
    case FieldKind::Message: {
      if (fp.map || fp.repeated) {
        if (wt != WireType::LengthDelimited) return wrong_wire_type(wt, WireType::LengthDelimited);
        std::unique_ptr<pb::Message> element(fp.nested->prototype->New());
        if (auto s = nested_step(fp, *element, wt, in, budget); !s) return s;
        if (fp.map) {
          insert_map_entry(fp, r, m, element.release());
        } else {
          r->AddAllocatedMessage(&m, f, element.release());
        }
        return {};
      }
      if (fp.in_oneof && !r->HasField(m, f)) {
        // Another variant (or none) is set: read a fresh one, replace only on success.
        if (wt != WireType::LengthDelimited) return wrong_wire_type(wt, WireType::LengthDelimited);
        std::unique_ptr<pb::Message> fresh(fp.nested->prototype->New());
        if (auto s = nested_step(fp, *fresh, wt, in, budget); !s) return s;
        r->SetAllocatedMessage(&m, fresh.release(), f);
        return {};
      }
      // Made present before the wire type is tested.
      pb::Message* target = r->MutableMessage(&m, f);
      return nested_step(fp, *target, wt, in, budget);
    }
    case FieldKind::String:
    case FieldKind::Bytes: {
      const bool text = fp.kind == FieldKind::String;
      if (fp.repeated) {
        if (wt != WireType::LengthDelimited) return wrong_wire_type(wt, WireType::LengthDelimited);
        std::string value;
        if (auto s = read_text(in, text, value); !s) return s;
        r->AddString(&m, f, std::move(value));
        return {};
      }
      if (fp.in_oneof && !r->HasField(m, f)) {
        if (wt != WireType::LengthDelimited) return wrong_wire_type(wt, WireType::LengthDelimited);
        std::string value;
        if (auto s = read_text(in, text, value); !s) return s;
        r->SetString(&m, f, std::move(value));
        return {};
      }
      if (fp.explicit_presence && !r->HasField(m, f)) r->SetString(&m, f, std::string());
      WireStatus s;
      std::string value;
      if (wt != WireType::LengthDelimited) {
        s = wrong_wire_type(wt, WireType::LengthDelimited);
      } else {
        s = read_text(in, text, value);
      }
      // A failed text is left empty; failed bytes keep what they held.
      if (s) {
        r->SetString(&m, f, std::move(value));
      } else if (text) {
        r->SetString(&m, f, std::string());
      }
      return s;
    }
    default: {
      if (fp.repeated) {
        if (wt == WireType::LengthDelimited) {  // packed run
          uint64_t length = 0;
          if (auto s = read_varint_value(in, length); !s) return s;
          if (length > in.remaining()) return WireStatus("buffer underflow");
          const size_t end = in.remaining() - static_cast<size_t>(length);
          while (in.remaining() > end) {
            uint64_t raw = 0;
            if (auto s = read_scalar(fp, in, raw); !s) return s;
            set_scalar(fp, r, m, raw);
          }
          if (in.remaining() != end) return WireStatus("delimited length exceeded");
          return {};
        }
        if (wt != fp.wire_type) return wrong_wire_type(wt, fp.wire_type);
        uint64_t raw = 0;
        if (auto s = read_scalar(fp, in, raw); !s) return s;
        set_scalar(fp, r, m, raw);
        return {};
      }
      if (fp.explicit_presence && !r->HasField(m, f)) set_scalar(fp, r, m, 0);
      if (wt != fp.wire_type) return wrong_wire_type(wt, fp.wire_type);
      uint64_t raw = 0;
      if (auto s = read_scalar(fp, in, raw); !s) return s;
      set_scalar(fp, r, m, raw);
      return {};
    }
  }
}

// ---- encoding ----

// The value as it goes on the wire (varint value or fixed bits), and whether it is zero.
uint64_t wire_bits(const FieldPlan& fp, const Refl* r, const pb::Message& m, int index) {
  const auto* f = fp.field;
  const bool rep = index >= 0;
  switch (fp.kind) {
    case FieldKind::Int32:
      return static_cast<uint64_t>(static_cast<int64_t>(rep ? r->GetRepeatedInt32(m, f, index) : r->GetInt32(m, f)));
    case FieldKind::SFixed32:
      return static_cast<uint32_t>(rep ? r->GetRepeatedInt32(m, f, index) : r->GetInt32(m, f));
    case FieldKind::SInt32: return zigzag32(rep ? r->GetRepeatedInt32(m, f, index) : r->GetInt32(m, f));
    case FieldKind::Int64:
    case FieldKind::SFixed64:
      return static_cast<uint64_t>(rep ? r->GetRepeatedInt64(m, f, index) : r->GetInt64(m, f));
    case FieldKind::SInt64: return zigzag64(rep ? r->GetRepeatedInt64(m, f, index) : r->GetInt64(m, f));
    case FieldKind::UInt32:
    case FieldKind::Fixed32: return rep ? r->GetRepeatedUInt32(m, f, index) : r->GetUInt32(m, f);
    case FieldKind::UInt64:
    case FieldKind::Fixed64: return rep ? r->GetRepeatedUInt64(m, f, index) : r->GetUInt64(m, f);
    case FieldKind::Bool: return (rep ? r->GetRepeatedBool(m, f, index) : r->GetBool(m, f)) ? 1 : 0;
    case FieldKind::Enum:
      return static_cast<uint64_t>(
          static_cast<int64_t>(rep ? r->GetRepeatedEnumValue(m, f, index) : r->GetEnumValue(m, f)));
    case FieldKind::Float:
      return std::bit_cast<uint32_t>(rep ? r->GetRepeatedFloat(m, f, index) : r->GetFloat(m, f));
    case FieldKind::Double:
      return std::bit_cast<uint64_t>(rep ? r->GetRepeatedDouble(m, f, index) : r->GetDouble(m, f));
    default: return 0;
  }
}

bool scalar_is_default(const FieldPlan& fp, const Refl* r, const pb::Message& m) {
  // Floating zero of either sign counts as the default, as for the shared classes.
  if (fp.kind == FieldKind::Float) return r->GetFloat(m, fp.field) == 0;
  if (fp.kind == FieldKind::Double) return r->GetDouble(m, fp.field) == 0;
  return wire_bits(fp, r, m, -1) == 0;
}

uint64_t value_size(const FieldPlan& fp, uint64_t bits) {
  switch (fp.wire_type) {
    case WireType::SixtyFourBit: return 8;
    case WireType::ThirtyTwoBit: return 4;
    default: return varint_size(bits);
  }
}

uint8_t* write_value(const FieldPlan& fp, uint64_t bits, uint8_t* out) {
  switch (fp.wire_type) {
    case WireType::SixtyFourBit:
    case WireType::ThirtyTwoBit: {
      const size_t n = fp.wire_type == WireType::SixtyFourBit ? 8 : 4;
      for (size_t i = 0; i < n; ++i) *out++ = static_cast<uint8_t>(bits >> (8 * i));
      return out;
    }
    default: return write_varint(bits, out);
  }
}

// Nested lengths are computed once, in write order, and read back by the write pass.
using Sizes = std::vector<uint64_t>;
uint64_t body_len(const MessagePlan& plan, const pb::Message& m, Sizes* sizes);
uint8_t* write_body(const MessagePlan& plan, const pb::Message& m, uint8_t* out, const uint64_t*& next);

uint64_t nested_len(const MessagePlan& plan, const pb::Message& m, Sizes* sizes) {
  if (sizes == nullptr) return body_len(plan, m, nullptr);
  const size_t slot = sizes->size();
  sizes->push_back(0);
  const uint64_t len = body_len(plan, m, sizes);
  (*sizes)[slot] = len;
  return len;
}

uint64_t checked_add(uint64_t a, uint64_t b) {
  uint64_t sum = 0;
  // Unreachable for data held in memory; stop rather than write a wrong length.
  if (__builtin_add_overflow(a, b, &sum)) std::abort();
  return sum;
}

// Whether a map entry's message value is written: only when it holds something.
bool entry_value_written(const MessagePlan& plan, const FieldPlan& fp, const pb::Message& m) {
  if (!plan.map_entry || fp.kind != FieldKind::Message) return true;
  if (!plan.reflection->HasField(m, fp.field)) return false;
  return body_len(*fp.nested, plan.reflection->GetMessage(m, fp.field), nullptr) > 0;
}

// Size of one present (or list) field, key(s) included.
uint64_t field_len(const MessagePlan& plan, const FieldPlan& fp, const pb::Message& m, bool forced,
                   Sizes* sizes) {
  const Refl* r = plan.reflection;
  const uint64_t key = key_size(fp.number);
  if (fp.repeated) {
    const int n = r->FieldSize(m, fp.field);
    if (n == 0) return 0;
    uint64_t total = 0;
    if (fp.kind == FieldKind::Message) {
      for (int i = 0; i < n; ++i) {
        const uint64_t len = nested_len(*fp.nested, r->GetRepeatedMessage(m, fp.field, i), sizes);
        total = checked_add(total, key + varint_size(len) + len);
      }
    } else if (fp.kind == FieldKind::String || fp.kind == FieldKind::Bytes) {
      std::string scratch;
      for (int i = 0; i < n; ++i) {
        const std::string& s = r->GetRepeatedStringReference(m, fp.field, i, &scratch);
        total = checked_add(total, key + varint_size(s.size()) + s.size());
      }
    } else if (fp.packed) {
      uint64_t payload = 0;
      for (int i = 0; i < n; ++i) payload += value_size(fp, wire_bits(fp, r, m, i));
      total = key + varint_size(payload) + payload;
    } else {
      for (int i = 0; i < n; ++i) total += key + value_size(fp, wire_bits(fp, r, m, i));
    }
    return total;
  }
  switch (fp.kind) {
    case FieldKind::Message: {
      if (!forced && !r->HasField(m, fp.field)) return 0;
      if (!entry_value_written(plan, fp, m)) return 0;
      const uint64_t len = nested_len(*fp.nested, r->GetMessage(m, fp.field), sizes);
      return checked_add(key + varint_size(len), len);
    }
    case FieldKind::String:
    case FieldKind::Bytes: {
      const bool present = forced || (fp.explicit_presence && r->HasField(m, fp.field));
      std::string scratch;
      const std::string& s = r->GetStringReference(m, fp.field, &scratch);
      if (!present && s.empty()) return 0;
      return key + varint_size(s.size()) + s.size();
    }
    default: {
      const bool present = forced || (fp.explicit_presence && r->HasField(m, fp.field));
      if (!present && scalar_is_default(fp, r, m)) return 0;
      return key + value_size(fp, wire_bits(fp, r, m, -1));
    }
  }
}

uint8_t* write_field(const MessagePlan& plan, const FieldPlan& fp, const pb::Message& m, bool forced,
                     uint8_t* out, const uint64_t*& next) {
  const Refl* r = plan.reflection;
  if (fp.repeated) {
    const int n = r->FieldSize(m, fp.field);
    if (n == 0) return out;
    if (fp.kind == FieldKind::Message) {
      for (int i = 0; i < n; ++i) {
        const pb::Message& e = r->GetRepeatedMessage(m, fp.field, i);
        out = write_key(fp.number, WireType::LengthDelimited, out);
        out = write_varint(*next++, out);
        out = write_body(*fp.nested, e, out, next);
      }
    } else if (fp.kind == FieldKind::String || fp.kind == FieldKind::Bytes) {
      std::string scratch;
      for (int i = 0; i < n; ++i) {
        const std::string& s = r->GetRepeatedStringReference(m, fp.field, i, &scratch);
        out = write_key(fp.number, WireType::LengthDelimited, out);
        out = write_varint(s.size(), out);
        std::memcpy(out, s.data(), s.size());
        out += s.size();
      }
    } else if (fp.packed) {
      uint64_t payload = 0;
      for (int i = 0; i < n; ++i) payload += value_size(fp, wire_bits(fp, r, m, i));
      out = write_key(fp.number, WireType::LengthDelimited, out);
      out = write_varint(payload, out);
      for (int i = 0; i < n; ++i) out = write_value(fp, wire_bits(fp, r, m, i), out);
    } else {
      for (int i = 0; i < n; ++i) {
        out = write_key(fp.number, fp.wire_type, out);
        out = write_value(fp, wire_bits(fp, r, m, i), out);
      }
    }
    return out;
  }
  switch (fp.kind) {
    case FieldKind::Message: {
      if (!forced && !r->HasField(m, fp.field)) return out;
      if (!entry_value_written(plan, fp, m)) return out;
      const pb::Message& sub = r->GetMessage(m, fp.field);
      out = write_key(fp.number, WireType::LengthDelimited, out);
      out = write_varint(*next++, out);
      return write_body(*fp.nested, sub, out, next);
    }
    case FieldKind::String:
    case FieldKind::Bytes: {
      const bool present = forced || (fp.explicit_presence && r->HasField(m, fp.field));
      std::string scratch;
      const std::string& s = r->GetStringReference(m, fp.field, &scratch);
      if (!present && s.empty()) return out;
      out = write_key(fp.number, WireType::LengthDelimited, out);
      out = write_varint(s.size(), out);
      std::memcpy(out, s.data(), s.size());
      return out + s.size();
    }
    default: {
      const bool present = forced || (fp.explicit_presence && r->HasField(m, fp.field));
      if (!present && scalar_is_default(fp, r, m)) return out;
      out = write_key(fp.number, fp.wire_type, out);
      return write_value(fp, wire_bits(fp, r, m, -1), out);
    }
  }
}

// The set member of a oneof, if the engine knows it.
const FieldPlan* set_member(const MessagePlan& plan, const pb::OneofDescriptor* oneof, const pb::Message& m) {
  const pb::FieldDescriptor* f = plan.reflection->GetOneofFieldDescriptor(m, oneof);
  return f == nullptr ? nullptr : plan.plan_of(f);
}

uint64_t body_len(const MessagePlan& plan, const pb::Message& m, Sizes* sizes) {
  uint64_t total = 0;
  for (const WriteSlot& slot : plan.write_order) {
    if (slot.field != nullptr) {
      total = checked_add(total, field_len(plan, *slot.field, m, false, sizes));
    } else if (const FieldPlan* member = set_member(plan, slot.oneof, m)) {
      total = checked_add(total, field_len(plan, *member, m, true, sizes));
    }
  }
  return total;
}

uint8_t* write_body(const MessagePlan& plan, const pb::Message& m, uint8_t* out, const uint64_t*& next) {
  for (const WriteSlot& slot : plan.write_order) {
    if (slot.field != nullptr) {
      out = write_field(plan, *slot.field, m, false, out, next);
    } else if (const FieldPlan* member = set_member(plan, slot.oneof, m)) {
      out = write_field(plan, *member, m, true, out, next);
    }
  }
  return out;
}

const MessagePlan& plan_of_message(const pb::Message& m) {
  const MessagePlan* plan = plan_for(m.GetDescriptor());
  // Only the engine's schema types are coded here; anything else is a programming error.
  if (plan == nullptr) std::abort();
  return *plan;
}

}  // namespace

WireStatus merge_field(const MessagePlan& plan, pb::Message& message, uint32_t number, WireType wire_type,
                       WireInput& in, uint32_t budget) {
  const FieldPlan* fp = plan.find(number);
  if (fp == nullptr) return skip_unrecognised_field(wire_type, number, in, budget);
  WireStatus s = merge_known(*fp, plan.reflection, message, wire_type, in, budget);
  if (!s && plan.adds_path) return std::move(s).push_path(plan.short_name, fp->record_name);
  return s;
}

WireStatus merge_body(const MessagePlan& plan, pb::Message& message, WireInput& in, uint32_t budget) {
  uint64_t length = 0;
  if (auto s = read_varint_value(in, length); !s) return s;
  if (length > in.remaining()) return WireStatus("buffer underflow");
  const size_t end = in.remaining() - static_cast<size_t>(length);
  while (in.remaining() > end) {
    FieldKey key;
    if (auto s = read_field_key(in, key); !s) return s;
    if (auto s = merge_field(plan, message, key.number, key.wire_type, in, budget); !s) return s;
  }
  if (in.remaining() != end) return WireStatus("delimited length exceeded");
  return {};
}

WireStatus merge_from_bytes(pb::Message& message, std::string_view bytes) {
  const MessagePlan& plan = plan_of_message(message);
  WireInput in(bytes);
  while (!in.empty()) {
    FieldKey key;
    if (auto s = read_field_key(in, key); !s) return s;
    if (auto s = merge_field(plan, message, key.number, key.wire_type, in, kRecursionBudget); !s) return s;
  }
  return {};
}

uint64_t encoded_len(const pb::Message& message) {
  return body_len(plan_of_message(message), message, nullptr);
}

void encode_raw(const pb::Message& message, std::string& out) {
  const MessagePlan& plan = plan_of_message(message);
  Sizes sizes;
  const uint64_t len = body_len(plan, message, &sizes);
  const size_t start = out.size();
  out.resize(start + static_cast<size_t>(len));
  const uint64_t* next = sizes.data();
  write_body(plan, message, reinterpret_cast<uint8_t*>(out.data() + start), next);
}

std::string encode_to_vector(const pb::Message& message) {
  std::string out;
  encode_raw(message, out);
  return out;
}

void encode_nested(uint32_t number, const pb::Message& message, std::string& out) {
  const MessagePlan& plan = plan_of_message(message);
  Sizes sizes;
  const uint64_t len = body_len(plan, message, &sizes);
  uint8_t head[15];
  uint8_t* p = write_key(number, WireType::LengthDelimited, head);
  p = write_varint(len, p);
  out.append(reinterpret_cast<const char*>(head), static_cast<size_t>(p - head));
  const size_t start = out.size();
  out.resize(start + static_cast<size_t>(len));
  const uint64_t* next = sizes.data();
  write_body(plan, message, reinterpret_cast<uint8_t*>(out.data() + start), next);
}

void strip_to_engine_form(pb::Message& message) {
  const MessagePlan& plan = plan_of_message(message);
  const Refl* r = plan.reflection;
  r->MutableUnknownFields(&message)->Clear();
  const pb::Descriptor* d = plan.descriptor;
  for (int i = 0; i < d->field_count(); ++i) {
    const pb::FieldDescriptor* f = d->field(i);
    if (plan.plan_of(f) == nullptr) {
      r->ClearField(&message, f);
      continue;
    }
    if (f->cpp_type() != pb::FieldDescriptor::CPPTYPE_MESSAGE) continue;
    if (f->is_repeated()) {
      for (int k = 0; k < r->FieldSize(message, f); ++k) {
        strip_to_engine_form(*r->MutableRepeatedMessage(&message, f, k));
      }
    } else if (r->HasField(message, f)) {
      strip_to_engine_form(*r->MutableMessage(&message, f));
    }
  }
}

}  // namespace zoral::protos
