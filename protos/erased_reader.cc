#include "protos/erased_reader.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include <google/protobuf/any.pb.h>
#include <google/protobuf/duration.pb.h>
#include <google/protobuf/struct.pb.h>
#include <google/protobuf/timestamp.pb.h>
#include <spdlog/spdlog.h>

#include "core/serde/json.h"
#include "protos/debug_text.h"
#include "protos/erased_reader_internal.h"
#include "protos/message_plan.h"
#include "protos/well_known_time.h"

namespace zoral::protos {

namespace pb = google::protobuf;

void erased_fault(const char* what) {
  spdlog::critical("internal fault in the message readers: {}", what);
  std::abort();
}

// ---- errors and shapes

ErasedError ErasedError::custom(std::string text) {
  ErasedError e;
  e.kind = Kind::Custom;
  e.found = std::move(text);
  return e;
}
ErasedError ErasedError::invalid_type(std::string found, std::string expected) {
  ErasedError e;
  e.kind = Kind::InvalidType;
  e.found = std::move(found);
  e.expected = std::move(expected);
  return e;
}
ErasedError ErasedError::invalid_value(std::string found, std::string expected) {
  ErasedError e = invalid_type(std::move(found), std::move(expected));
  e.kind = Kind::InvalidValue;
  return e;
}
ErasedError ErasedError::invalid_length(uint64_t count, std::string expected) {
  ErasedError e;
  e.kind = Kind::InvalidLength;
  e.count = count;
  e.expected = std::move(expected);
  return e;
}
ErasedError ErasedError::unknown_variant(std::string_view name, std::span<const std::string_view> variants) {
  ErasedError e;
  e.kind = Kind::UnknownVariant;
  e.found = std::string(name);
  e.names.assign(variants.begin(), variants.end());
  return e;
}
ErasedError ErasedError::missing_field(std::string_view field) {
  ErasedError e;
  e.kind = Kind::MissingField;
  e.found = std::string(field);
  return e;
}
ErasedError ErasedError::duplicate_field(std::string_view field) {
  ErasedError e = missing_field(field);
  e.kind = Kind::DuplicateField;
  return e;
}

namespace {

std::string one_of(const std::vector<std::string>& names) {
  std::string out;
  if (names.size() == 1) return "`" + names[0] + "`";
  if (names.size() == 2) return "`" + names[0] + "` or `" + names[1] + "`";
  out = "one of ";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += '`';
    out += names[i];
    out += '`';
  }
  return out;
}

}  // namespace

std::string ErasedError::message() const {
  switch (kind) {
    case Kind::Custom: return found;
    case Kind::InvalidType: return "invalid type: " + found + ", expected " + expected;
    case Kind::InvalidValue: return "invalid value: " + found + ", expected " + expected;
    case Kind::InvalidLength: return "invalid length " + std::to_string(count) + ", expected " + expected;
    case Kind::UnknownVariant:
      if (names.empty()) return "unknown variant `" + found + "`, there are no variants";
      return "unknown variant `" + found + "`, expected " + one_of(names);
    case Kind::UnknownField:
      if (names.empty()) return "unknown field `" + found + "`, there are no fields";
      return "unknown field `" + found + "`, expected " + one_of(names);
    case Kind::MissingField: return "missing field `" + found + "`";
    case Kind::DuplicateField: return "duplicate field `" + found + "`";
  }
  return found;
}

std::string shape_bool(bool v) { return v ? "boolean `true`" : "boolean `false`"; }
std::string shape_integer(int64_t v) { return "integer `" + std::to_string(v) + "`"; }
std::string shape_unsigned(uint64_t v) { return "integer `" + std::to_string(v) + "`"; }
std::string shape_float(double v) { return "floating point `" + serde::float_text(v, false) + "`"; }
std::string shape_string(std::string_view v) {
  std::string out = "string ";
  write_debug_string(out, v);
  return out;
}

namespace {

std::string u128_text(unsigned __int128 v) {
  if (v == 0) return "0";
  std::string s;
  while (v != 0) {
    s += static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  }
  std::reverse(s.begin(), s.end());
  return s;
}

std::string i128_text(__int128 v) {
  if (v >= 0) return u128_text(static_cast<unsigned __int128>(v));
  return "-" + u128_text(static_cast<unsigned __int128>(-(v + 1)) + 1);
}

}  // namespace

// ---- the visitor's common parts

std::string ErasedVisitor::expected_text() const {
  std::string s;
  describe_expected(s);
  return s;
}

ErasedError ErasedVisitor::refuse(std::string found) const {
  std::string expected;
  expecting(expected);
  return ErasedError::invalid_type(std::move(found), std::move(expected));
}

ErasedResult ErasedVisitor::visit_i128(__int128 v) { return refuse("integer `" + i128_text(v) + "` as i128"); }
ErasedResult ErasedVisitor::visit_u128(unsigned __int128 v) {
  return refuse("integer `" + u128_text(v) + "` as u128");
}

ErasedResult ErasedVisitor::on_char(char32_t c) {
  take();
  std::string text;
  const uint32_t u = c;
  if (u < 0x80) {
    text += static_cast<char>(u);
  } else if (u < 0x800) {
    text += static_cast<char>(0xC0 | (u >> 6));
    text += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    text += static_cast<char>(0xE0 | (u >> 12));
    text += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (u >> 18));
    text += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (u & 0x3F));
  }
  return visit_str(text);
}

namespace erased {

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += n + 1;
  }
  return true;
}

std::string lossy_utf8(std::string_view s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    // Find the longest valid sequence starting here (1 to 4 bytes).
    size_t len = 0;
    for (size_t n = 1; n <= 4 && i + n <= s.size(); ++n) {
      if (valid_utf8(s.substr(i, n))) {
        len = n;
        break;
      }
    }
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, len));
      i += len;
    }
  }
  return out;
}

// ---- value types and their fingerprints

namespace {

constexpr uint64_t kOptionalBit = uint64_t{1} << 16;
constexpr uint64_t kListBit = uint64_t{1} << 17;

uint64_t address(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

Fingerprint ValueType::fingerprint() const {
  switch (tag) {
    case Tag::Message: return {static_cast<uint64_t>(tag), address(message)};
    case Tag::Oneof: return {static_cast<uint64_t>(tag), address(oneof->oneof)};
    default: return {static_cast<uint64_t>(tag), 0};
  }
}
Fingerprint optional_fingerprint(const ValueType& t) {
  Fingerprint f = t.fingerprint();
  f.tag |= kOptionalBit;
  return f;
}
Fingerprint list_fingerprint(const ValueType& t) {
  Fingerprint f = t.fingerprint();
  f.tag |= kListBit;
  return f;
}
Fingerprint key_fingerprint(const void* owner) { return {static_cast<uint64_t>(Tag::Key), address(owner)}; }
Fingerprint variant_fingerprint(const RecordMember& m) {
  return {static_cast<uint64_t>(Tag::Variant), address(m.oneof)};
}
Fingerprint skip_fingerprint() { return {static_cast<uint64_t>(Tag::Skip), 0}; }

ValueType value_type_of(const FieldPlan& fp) {
  ValueType t;
  switch (fp.kind) {
    case FieldKind::Int32:
    case FieldKind::SInt32:
    case FieldKind::SFixed32:
    case FieldKind::Enum: t.tag = Tag::I32; break;
    case FieldKind::Int64:
    case FieldKind::SInt64:
    case FieldKind::SFixed64: t.tag = Tag::I64; break;
    case FieldKind::UInt32:
    case FieldKind::Fixed32: t.tag = Tag::U32; break;
    case FieldKind::UInt64:
    case FieldKind::Fixed64: t.tag = Tag::U64; break;
    case FieldKind::Bool: t.tag = Tag::Bool; break;
    case FieldKind::Float:
    case FieldKind::Double: t.tag = Tag::F64; break;
    case FieldKind::String: t.tag = Tag::String; break;
    case FieldKind::Bytes: t.tag = Tag::Bytes; break;
    case FieldKind::Message:
      t.tag = Tag::Message;
      t.message = fp.field->message_type();
      break;
  }
  return t;
}

// ---- per-message reading data, built once for every planned type

namespace {

struct ErasedPlans {
  std::unordered_map<const pb::Descriptor*, ErasedPlan> by_type;
  ErasedPlans() {
    for (const pb::Descriptor* d : planned_descriptors()) {
      const MessagePlan* plan = plan_for(d);
      ErasedPlan& e = by_type[d];
      e.plan = plan;
      for (const RecordMember& rm : plan->record_order) {
        e.keys.push_back(rm.json_name);
        MemberReading r;
        r.member = &rm;
        if (rm.oneof != nullptr) {
          r.shape = Shape::Optional;
          r.type.tag = Tag::Oneof;
          r.type.oneof = &rm;
        } else {
          r.type = value_type_of(*rm.field);
          if (rm.field->repeated) r.shape = Shape::List;
          else if (rm.field->kind == FieldKind::Message || rm.field->explicit_presence) r.shape = Shape::Optional;
          else r.shape = Shape::Plain;
        }
        e.members.push_back(r);
      }
    }
  }
};

const ErasedPlans& erased_plans() {
  static const ErasedPlans plans;
  return plans;
}

}  // namespace

const ErasedPlan* erased_plan(const pb::Descriptor* d) {
  const auto& all = erased_plans().by_type;
  auto it = all.find(d);
  return it == all.end() ? nullptr : &it->second;
}

// ---- the readers

namespace {

constexpr size_t kReserveCap = 1 << 20;  // bytes reserved ahead from a length hint, at most

struct Unit {};

template <class Fn>
class FnEntry final : public ErasedValueReader {
 public:
  explicit FnEntry(Fn fn) : fn_(std::move(fn)) {}
  ErasedResult read_from(ErasedSource& source) override {
    if (used_) erased_fault("reader entry used twice");
    used_ = true;
    return fn_(source);
  }

 private:
  Fn fn_;
  bool used_ = false;
};
template <class Fn>
FnEntry<Fn> entry(Fn fn) {
  return FnEntry<Fn>(std::move(fn));
}

class SkipReader final : public ErasedVisitor {
 protected:
  void expecting(std::string& s) const override { s += "anything at all"; }
  ErasedResult done() { return ErasedAny::make(Unit{}, skip_fingerprint()); }
  ErasedResult visit_bool(bool) override { return done(); }
  ErasedResult visit_i64(int64_t) override { return done(); }
  ErasedResult visit_u64(uint64_t) override { return done(); }
  ErasedResult visit_i128(__int128) override { return done(); }
  ErasedResult visit_u128(unsigned __int128) override { return done(); }
  ErasedResult visit_f64(double) override { return done(); }
  ErasedResult visit_str(std::string_view) override { return done(); }
  ErasedResult visit_bytes(std::string_view) override { return done(); }
  ErasedResult visit_none() override { return done(); }
  ErasedResult visit_unit() override { return done(); }
  ErasedResult visit_some(ErasedSource& inner) override { return skip_value(inner); }
  ErasedResult visit_newtype(ErasedSource& inner) override { return skip_value(inner); }
  ErasedResult visit_sequence(ErasedSeqCursor& seq) override {
    for (;;) {
      auto e = skip_entry();
      ErasedStep step = seq.next_element(e);
      if (!step) return done();
      if (auto* err = std::get_if<ErasedError>(&*step)) return std::move(*err);
    }
  }
  ErasedResult visit_map(ErasedMapCursor& map) override {
    for (;;) {
      auto k = skip_entry();
      ErasedStep step = map.next_key(k);
      if (!step) return done();
      if (auto* err = std::get_if<ErasedError>(&*step)) return std::move(*err);
      auto v = skip_entry();
      ErasedResult r = map.next_value(v);
      if (auto* err = std::get_if<ErasedError>(&r)) return std::move(*err);
    }
  }
  ErasedResult visit_enum(ErasedEnumCursor& e) override {
    auto name = skip_entry();
    ErasedResult r = e.variant(name);
    if (auto* err = std::get_if<ErasedError>(&r)) return std::move(*err);
    auto body = skip_entry();
    r = e.content(body);
    if (auto* err = std::get_if<ErasedError>(&r)) return std::move(*err);
    return done();
  }

 public:
  static ErasedResult skip_value(ErasedSource& source) {
    SkipReader inner;
    return source.read_ignored(inner);
  }
  using Entry = FnEntry<ErasedResult (*)(ErasedSource&)>;
  static Entry skip_entry() { return Entry(&skip_value); }
};

class StringReader final : public ErasedVisitor {
 protected:
  void expecting(std::string& s) const override { s += "a string"; }
  ErasedResult visit_str(std::string_view v) override {
    return ErasedAny::make(std::string(v), ValueType{Tag::String}.fingerprint());
  }
  ErasedResult visit_owned_str(std::string v) override {
    return ErasedAny::make(std::move(v), ValueType{Tag::String}.fingerprint());
  }
  ErasedResult visit_bytes(std::string_view v) override {
    if (!valid_utf8(v)) return ErasedError::invalid_value("byte array", "a string");
    return visit_str(v);
  }
};

class BoolReader final : public ErasedVisitor {
 protected:
  void expecting(std::string& s) const override { s += "a boolean"; }
  ErasedResult visit_bool(bool v) override { return ErasedAny::make(v, ValueType{Tag::Bool}.fingerprint()); }
};

class FloatReader final : public ErasedVisitor {
 protected:
  void expecting(std::string& s) const override { s += "f64"; }
  ErasedResult visit_f64(double v) override { return ErasedAny::make(v, ValueType{Tag::F64}.fingerprint()); }
  ErasedResult visit_i64(int64_t v) override { return visit_f64(static_cast<double>(v)); }
  ErasedResult visit_u64(uint64_t v) override { return visit_f64(static_cast<double>(v)); }
};

template <class T>
class IntReader final : public ErasedVisitor {
 public:
  IntReader(Tag tag, std::string_view name) : tag_(tag), name_(name) {}

 protected:
  void expecting(std::string& s) const override { s += name_; }
  ErasedResult visit_i64(int64_t v) override {
    if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
        (v > 0 && static_cast<uint64_t>(v) > static_cast<uint64_t>(std::numeric_limits<T>::max()))) {
      return ErasedError::invalid_value(shape_integer(v), std::string(name_));
    }
    return ErasedAny::make(static_cast<T>(v), ValueType{tag_}.fingerprint());
  }
  ErasedResult visit_u64(uint64_t v) override {
    if (v > static_cast<uint64_t>(std::numeric_limits<T>::max())) {
      return ErasedError::invalid_value(shape_unsigned(v), std::string(name_));
    }
    return ErasedAny::make(static_cast<T>(v), ValueType{tag_}.fingerprint());
  }

 private:
  Tag tag_;
  std::string_view name_;
};

// Keys of a message: a listed name or an index below the count gives the key's index;
// anything else the ignore index (the count).
class KeyReader final : public ErasedVisitor {
 public:
  KeyReader(std::span<const std::string_view> keys, Fingerprint fp) : keys_(keys), fp_(fp) {}

 protected:
  void expecting(std::string& s) const override { s += "field identifier"; }
  ErasedResult visit_u64(uint64_t v) override {
    return ErasedAny::make(static_cast<size_t>(std::min<uint64_t>(v, keys_.size())), fp_);
  }
  ErasedResult visit_str(std::string_view v) override {
    size_t k = 0;
    while (k < keys_.size() && keys_[k] != v) ++k;
    return ErasedAny::make(k, fp_);
  }
  ErasedResult visit_bytes(std::string_view v) override { return visit_str(v); }

 private:
  std::span<const std::string_view> keys_;
  Fingerprint fp_;
};

class VariantNameReader final : public ErasedVisitor {
 public:
  explicit VariantNameReader(const RecordMember& m) : m_(m) {}

 protected:
  void expecting(std::string& s) const override { s += "variant identifier"; }
  ErasedResult visit_u64(uint64_t v) override {
    if (v >= m_.variant_names.size()) {
      return ErasedError::invalid_value(shape_unsigned(v),
                                        "variant index 0 <= i < " + std::to_string(m_.variant_names.size()));
    }
    return ErasedAny::make(static_cast<size_t>(v), variant_fingerprint(m_));
  }
  ErasedResult visit_str(std::string_view v) override {
    for (size_t k = 0; k < m_.variant_names.size(); ++k) {
      if (m_.variant_names[k] == v) return ErasedAny::make(k, variant_fingerprint(m_));
    }
    return ErasedError::unknown_variant(v, m_.variant_names);
  }
  ErasedResult visit_bytes(std::string_view v) override { return visit_str(lossy_utf8(v)); }

 private:
  const RecordMember& m_;
};

ErasedResult read_plain(ErasedSource& source, const ValueType& t);

class OneofReader final : public ErasedVisitor {
 public:
  explicit OneofReader(const RecordMember& m) : m_(m) {}

 protected:
  void expecting(std::string& s) const override {
    s += "enum ";
    s += m_.type_name;
  }
  ErasedResult visit_enum(ErasedEnumCursor& e) override {
    auto name = entry([&](ErasedSource& s) {
      VariantNameReader r(m_);
      return s.read_identifier(r);
    });
    ErasedResult which = e.variant(name);
    if (auto* err = std::get_if<ErasedError>(&which)) return std::move(*err);
    const size_t index = std::move(std::get<ErasedAny>(which)).take<size_t>(variant_fingerprint(m_));
    const ValueType payload_type = value_type_of(*m_.variants[index]);
    auto body = entry([&](ErasedSource& s) { return read_plain(s, payload_type); });
    ErasedResult payload = e.content(body);
    if (auto* err = std::get_if<ErasedError>(&payload)) return std::move(*err);
    ValueType self{Tag::Oneof};
    self.oneof = &m_;
    return ErasedAny::make(OneofValue{index, std::move(std::get<ErasedAny>(payload))}, self.fingerprint());
  }

 private:
  const RecordMember& m_;
};

class OptionalReader final : public ErasedVisitor {
 public:
  explicit OptionalReader(const ValueType& t) : t_(t) {}

 protected:
  void expecting(std::string& s) const override { s += "option"; }
  ErasedResult absent() { return ErasedAny::make(std::optional<ErasedAny>(), optional_fingerprint(t_)); }
  ErasedResult visit_none() override { return absent(); }
  ErasedResult visit_unit() override { return absent(); }
  ErasedResult visit_some(ErasedSource& inner) override {
    ErasedResult r = read_plain(inner, t_);
    if (auto* err = std::get_if<ErasedError>(&r)) return std::move(*err);
    return ErasedAny::make(std::optional<ErasedAny>(std::move(std::get<ErasedAny>(r))), optional_fingerprint(t_));
  }

 private:
  ValueType t_;
};

class ByteListReader final : public ErasedVisitor {
 protected:
  void expecting(std::string& s) const override { s += "a sequence"; }
  ErasedResult visit_sequence(ErasedSeqCursor& seq) override {
    std::string bytes;
    if (auto hint = seq.length_hint()) bytes.reserve(std::min(*hint, kReserveCap));
    for (;;) {
      auto e = entry([](ErasedSource& s) {
        IntReader<uint8_t> r(Tag::U8, "u8");
        return s.read_u8(r);
      });
      ErasedStep step = seq.next_element(e);
      if (!step) break;
      if (auto* err = std::get_if<ErasedError>(&*step)) return std::move(*err);
      bytes += static_cast<char>(std::move(std::get<ErasedAny>(*step)).take<uint8_t>(ValueType{Tag::U8}.fingerprint()));
    }
    return ErasedAny::make(std::move(bytes), ValueType{Tag::Bytes}.fingerprint());
  }
};

class ListReader final : public ErasedVisitor {
 public:
  explicit ListReader(const ValueType& t) : t_(t) {}

 protected:
  void expecting(std::string& s) const override { s += "a sequence"; }
  ErasedResult visit_sequence(ErasedSeqCursor& seq) override {
    std::vector<ErasedAny> items;
    if (auto hint = seq.length_hint()) items.reserve(std::min(*hint, kReserveCap / sizeof(ErasedAny)));
    for (;;) {
      auto e = entry([&](ErasedSource& s) { return read_plain(s, t_); });
      ErasedStep step = seq.next_element(e);
      if (!step) break;
      if (auto* err = std::get_if<ErasedError>(&*step)) return std::move(*err);
      items.push_back(std::move(std::get<ErasedAny>(*step)));
    }
    return ErasedAny::make(std::move(items), list_fingerprint(t_));
  }

 private:
  ValueType t_;
};

ErasedResult read_member_value(ErasedSource& source, const MemberReading& r) {
  switch (r.shape) {
    case Shape::Plain: return read_plain(source, r.type);
    case Shape::Optional: {
      OptionalReader reader(r.type);
      return source.read_option(reader);
    }
    case Shape::List: {
      ListReader reader(r.type);
      return source.read_seq(reader);
    }
  }
  return ErasedError::custom("unreachable");
}

// Puts one read value into the field (appended for a repeated field).
void store(pb::Message& m, const FieldPlan& fp, ErasedAny v, bool add) {
  const pb::Reflection* r = m.GetReflection();
  const pb::FieldDescriptor* f = fp.field;
  const Fingerprint want = value_type_of(fp).fingerprint();
  switch (fp.kind) {
    case FieldKind::Enum: {
      const auto x = std::move(v).take<int32_t>(want);
      add ? r->AddEnumValue(&m, f, x) : r->SetEnumValue(&m, f, x);
      return;
    }
    case FieldKind::Int32:
    case FieldKind::SInt32:
    case FieldKind::SFixed32: {
      const auto x = std::move(v).take<int32_t>(want);
      add ? r->AddInt32(&m, f, x) : r->SetInt32(&m, f, x);
      return;
    }
    case FieldKind::Int64:
    case FieldKind::SInt64:
    case FieldKind::SFixed64: {
      const auto x = std::move(v).take<int64_t>(want);
      add ? r->AddInt64(&m, f, x) : r->SetInt64(&m, f, x);
      return;
    }
    case FieldKind::UInt32:
    case FieldKind::Fixed32: {
      const auto x = std::move(v).take<uint32_t>(want);
      add ? r->AddUInt32(&m, f, x) : r->SetUInt32(&m, f, x);
      return;
    }
    case FieldKind::UInt64:
    case FieldKind::Fixed64: {
      const auto x = std::move(v).take<uint64_t>(want);
      add ? r->AddUInt64(&m, f, x) : r->SetUInt64(&m, f, x);
      return;
    }
    case FieldKind::Bool: {
      const bool x = std::move(v).take<bool>(want);
      add ? r->AddBool(&m, f, x) : r->SetBool(&m, f, x);
      return;
    }
    case FieldKind::Float:
    case FieldKind::Double: {
      const double x = std::move(v).take<double>(want);
      if (fp.kind == FieldKind::Float) add ? r->AddFloat(&m, f, static_cast<float>(x)) : r->SetFloat(&m, f, static_cast<float>(x));
      else add ? r->AddDouble(&m, f, x) : r->SetDouble(&m, f, x);
      return;
    }
    case FieldKind::String:
    case FieldKind::Bytes: {
      std::string x = std::move(v).take<std::string>(want);
      add ? r->AddString(&m, f, std::move(x)) : r->SetString(&m, f, std::move(x));
      return;
    }
    case FieldKind::Message: {
      auto x = std::move(v).take<std::unique_ptr<pb::Message>>(want);
      if (add) r->AddAllocatedMessage(&m, f, x.release());
      else r->SetAllocatedMessage(&m, x.release(), f);
      return;
    }
  }
}

void store_member(pb::Message& m, const MemberReading& r, ErasedAny v) {
  switch (r.shape) {
    case Shape::Plain: store(m, *r.member->field, std::move(v), false); return;
    case Shape::List: {
      auto items = std::move(v).take<std::vector<ErasedAny>>(list_fingerprint(r.type));
      for (ErasedAny& item : items) store(m, *r.member->field, std::move(item), true);
      return;
    }
    case Shape::Optional: {
      auto value = std::move(v).take<std::optional<ErasedAny>>(optional_fingerprint(r.type));
      if (!value) return;
      if (r.type.tag != Tag::Oneof) {
        store(m, *r.member->field, std::move(*value), false);
        return;
      }
      auto oneof = std::move(*value).take<OneofValue>(r.type.fingerprint());
      store(m, *r.member->variants[oneof.variant], std::move(oneof.payload), false);
      return;
    }
  }
}

// A message of the schema, from the keyed (map) or the positional (sequence) form.
class MessageReader final : public ErasedVisitor {
 public:
  explicit MessageReader(const ErasedPlan& p) : p_(p) {}

 protected:
  void expecting(std::string& s) const override {
    s += "struct ";
    s += p_.plan->short_name;
  }

  ErasedResult visit_map(ErasedMapCursor& map) override {
    const size_t n = p_.keys.size();
    std::vector<std::optional<ErasedAny>> slots(n);
    const Fingerprint key_fp = key_fingerprint(p_.plan->descriptor);
    for (;;) {
      auto key = entry([&](ErasedSource& s) {
        KeyReader r(p_.keys, key_fp);
        return s.read_identifier(r);
      });
      ErasedStep step = map.next_key(key);
      if (!step) break;
      if (auto* err = std::get_if<ErasedError>(&*step)) return std::move(*err);
      const size_t k = std::move(std::get<ErasedAny>(*step)).take<size_t>(key_fp);
      if (k == n) {  // not a key of this message: its value is read in full and dropped
        auto skip = SkipReader::skip_entry();
        ErasedResult r = map.next_value(skip);
        if (auto* err = std::get_if<ErasedError>(&r)) return std::move(*err);
        continue;
      }
      if (slots[k]) return ErasedError::duplicate_field(p_.keys[k]);
      auto value = entry([&](ErasedSource& s) { return read_member_value(s, p_.members[k]); });
      ErasedResult r = map.next_value(value);
      if (auto* err = std::get_if<ErasedError>(&r)) return std::move(*err);
      slots[k] = std::move(std::get<ErasedAny>(r));
    }
    for (size_t k = 0; k < n; ++k) {
      if (!slots[k] && p_.members[k].shape != Shape::Optional) return ErasedError::missing_field(p_.keys[k]);
    }
    return build(slots);
  }

  ErasedResult visit_sequence(ErasedSeqCursor& seq) override {
    const size_t n = p_.keys.size();
    std::vector<std::optional<ErasedAny>> slots(n);
    for (size_t k = 0; k < n; ++k) {
      auto value = entry([&](ErasedSource& s) { return read_member_value(s, p_.members[k]); });
      ErasedStep step = seq.next_element(value);
      if (!step) {
        return ErasedError::invalid_length(k, "struct " + std::string(p_.plan->short_name) + " with " +
                                                  std::to_string(n) + (n == 1 ? " element" : " elements"));
      }
      if (auto* err = std::get_if<ErasedError>(&*step)) return std::move(*err);
      slots[k] = std::move(std::get<ErasedAny>(*step));
    }
    return build(slots);
  }

 private:
  ErasedResult build(std::vector<std::optional<ErasedAny>>& slots) {
    std::unique_ptr<pb::Message> m(p_.plan->prototype->New());
    for (size_t k = 0; k < slots.size(); ++k) {
      if (slots[k]) store_member(*m, p_.members[k], std::move(*slots[k]));
    }
    return ErasedAny::make(std::move(m), message_fingerprint(p_.plan->descriptor));
  }

  const ErasedPlan& p_;
};

class TimestampReader final : public ErasedVisitor {
 protected:
  void expecting(std::string& s) const override { s += "Timestamp in RFC3339 format"; }
  ErasedResult visit_str(std::string_view v) override {
    auto parsed = parse_rfc3339(v);
    if (auto* e = std::get_if<DateTimeParseError>(&parsed)) {
      return ErasedError::custom("Failed to parse " + std::string(v) + " as datetime: ParseError(" +
                                 std::string(e->kind) + ")");
    }
    auto ts = std::make_unique<pb::Timestamp>(std::get<pb::Timestamp>(parsed));
    return ErasedAny::make(std::unique_ptr<pb::Message>(std::move(ts)),
                           message_fingerprint(pb::Timestamp::descriptor()));
  }
};

constexpr std::string_view kDurationKeys[] = {"seconds", "nanos"};

// Both members default to 0 and are stored as read, without normalising.
class DurationReader final : public ErasedVisitor {
 protected:
  void expecting(std::string& s) const override { s += "struct Duration"; }
  static ErasedResult read_part(ErasedSource& s, size_t k) {
    if (k == 0) {
      IntReader<int64_t> r(Tag::I64, "i64");
      return s.read_i64(r);
    }
    IntReader<int32_t> r(Tag::I32, "i32");
    return s.read_i32(r);
  }
  static void put(pb::Duration& d, size_t k, ErasedAny v) {
    if (k == 0) d.set_seconds(std::move(v).take<int64_t>(ValueType{Tag::I64}.fingerprint()));
    else d.set_nanos(std::move(v).take<int32_t>(ValueType{Tag::I32}.fingerprint()));
  }
  static ErasedResult done(std::unique_ptr<pb::Duration> d) {
    return ErasedAny::make(std::unique_ptr<pb::Message>(std::move(d)), message_fingerprint(pb::Duration::descriptor()));
  }
  ErasedResult visit_map(ErasedMapCursor& map) override {
    auto d = std::make_unique<pb::Duration>();
    bool seen[2] = {false, false};
    const Fingerprint key_fp = key_fingerprint(pb::Duration::descriptor());
    for (;;) {
      auto key = entry([&](ErasedSource& s) {
        KeyReader r(kDurationKeys, key_fp);
        return s.read_identifier(r);
      });
      ErasedStep step = map.next_key(key);
      if (!step) break;
      if (auto* err = std::get_if<ErasedError>(&*step)) return std::move(*err);
      const size_t k = std::move(std::get<ErasedAny>(*step)).take<size_t>(key_fp);
      if (k == 2) {
        auto skip = SkipReader::skip_entry();
        ErasedResult r = map.next_value(skip);
        if (auto* err = std::get_if<ErasedError>(&r)) return std::move(*err);
        continue;
      }
      if (seen[k]) return ErasedError::duplicate_field(kDurationKeys[k]);
      seen[k] = true;
      auto value = entry([&](ErasedSource& s) { return read_part(s, k); });
      ErasedResult r = map.next_value(value);
      if (auto* err = std::get_if<ErasedError>(&r)) return std::move(*err);
      put(*d, k, std::move(std::get<ErasedAny>(r)));
    }
    return done(std::move(d));
  }
  ErasedResult visit_sequence(ErasedSeqCursor& seq) override {
    auto d = std::make_unique<pb::Duration>();
    for (size_t k = 0; k < 2; ++k) {
      auto value = entry([&](ErasedSource& s) { return read_part(s, k); });
      ErasedStep step = seq.next_element(value);
      if (!step) break;  // a missing element stands for 0
      if (auto* err = std::get_if<ErasedError>(&*step)) return std::move(*err);
      put(*d, k, std::move(std::get<ErasedAny>(*step)));
    }
    return done(std::move(d));
  }
};

// ---- Struct, Value and ListValue: their own self-describing forms

ErasedResult read_struct_value(ErasedSource& s);

ErasedResult boxed(std::unique_ptr<pb::Message> m) {
  const pb::Descriptor* d = m->GetDescriptor();
  return ErasedAny::make(std::move(m), message_fingerprint(d));
}

std::unique_ptr<pb::Value> take_value(ErasedAny a) {
  auto m = std::move(a).take<std::unique_ptr<pb::Message>>(message_fingerprint(pb::Value::descriptor()));
  return std::unique_ptr<pb::Value>(static_cast<pb::Value*>(m.release()));
}

ErasedResult read_struct_entries(ErasedMapCursor& map) {
  auto out = std::make_unique<pb::Struct>();
  for (;;) {
    auto key = entry([](ErasedSource& s) {
      StringReader r;
      return s.read_string(r);
    });
    ErasedStep step = map.next_key(key);
    if (!step) break;
    if (auto* err = std::get_if<ErasedError>(&*step)) return std::move(*err);
    std::string k = std::move(std::get<ErasedAny>(*step)).take<std::string>(ValueType{Tag::String}.fingerprint());
    auto value = entry([](ErasedSource& s) { return read_struct_value(s); });
    ErasedResult r = map.next_value(value);
    if (auto* err = std::get_if<ErasedError>(&r)) return std::move(*err);
    (*out->mutable_fields())[k] = std::move(*take_value(std::move(std::get<ErasedAny>(r))));  // a later key wins
  }
  return boxed(std::move(out));
}

ErasedResult read_list_values(ErasedSeqCursor& seq) {
  auto out = std::make_unique<pb::ListValue>();
  for (;;) {
    auto value = entry([](ErasedSource& s) { return read_struct_value(s); });
    ErasedStep step = seq.next_element(value);
    if (!step) break;
    if (auto* err = std::get_if<ErasedError>(&*step)) return std::move(*err);
    *out->add_values() = std::move(*take_value(std::move(std::get<ErasedAny>(*step))));
  }
  return boxed(std::move(out));
}

class StructReader final : public ErasedVisitor {
 protected:
  void expecting(std::string& s) const override { s += "a kelvora::Struct struct"; }
  ErasedResult visit_map(ErasedMapCursor& map) override { return read_struct_entries(map); }
};

class ListValueReader final : public ErasedVisitor {
 protected:
  void expecting(std::string& s) const override { s += "a kelvora::ListValue struct"; }
  ErasedResult visit_sequence(ErasedSeqCursor& seq) override { return read_list_values(seq); }
};

class ValueReader final : public ErasedVisitor {
 protected:
  void expecting(std::string& s) const override { s += "a kelvora::Value struct"; }
  static ErasedResult with(std::unique_ptr<pb::Value> v) { return boxed(std::move(v)); }
  ErasedResult number(double x) {
    auto v = std::make_unique<pb::Value>();
    v->set_number_value(x);
    return with(std::move(v));
  }
  ErasedResult visit_bool(bool b) override {
    auto v = std::make_unique<pb::Value>();
    v->set_bool_value(b);
    return with(std::move(v));
  }
  ErasedResult visit_i64(int64_t x) override { return number(static_cast<double>(x)); }
  ErasedResult visit_u64(uint64_t x) override { return number(static_cast<double>(x)); }
  ErasedResult visit_f64(double x) override { return number(x); }
  ErasedResult visit_str(std::string_view s) override {
    auto v = std::make_unique<pb::Value>();
    v->set_string_value(std::string(s));
    return with(std::move(v));
  }
  ErasedResult null() {
    auto v = std::make_unique<pb::Value>();
    v->set_null_value(pb::NULL_VALUE);
    return with(std::move(v));
  }
  ErasedResult visit_none() override { return null(); }
  ErasedResult visit_unit() override { return null(); }
  ErasedResult visit_some(ErasedSource& inner) override { return read_struct_value(inner); }
  ErasedResult visit_sequence(ErasedSeqCursor& seq) override {
    ErasedResult r = read_list_values(seq);
    if (auto* err = std::get_if<ErasedError>(&r)) return std::move(*err);
    auto list = std::move(std::get<ErasedAny>(r)).take<std::unique_ptr<pb::Message>>(
        message_fingerprint(pb::ListValue::descriptor()));
    auto v = std::make_unique<pb::Value>();
    v->set_allocated_list_value(static_cast<pb::ListValue*>(list.release()));
    return with(std::move(v));
  }
  ErasedResult visit_map(ErasedMapCursor& map) override {
    ErasedResult r = read_struct_entries(map);
    if (auto* err = std::get_if<ErasedError>(&r)) return std::move(*err);
    auto s = std::move(std::get<ErasedAny>(r)).take<std::unique_ptr<pb::Message>>(
        message_fingerprint(pb::Struct::descriptor()));
    auto v = std::make_unique<pb::Value>();
    v->set_allocated_struct_value(static_cast<pb::Struct*>(s.release()));
    return with(std::move(v));
  }
};

ErasedResult read_struct_value(ErasedSource& s) {
  ValueReader r;
  return s.read_any(r);
}

bool is_well_known(const pb::Descriptor* d, std::string_view name) {
  return d->file()->package() == "google.protobuf" && d->name() == name;
}

}  // namespace

std::unique_ptr<ErasedVisitor> message_reader(const pb::Descriptor* d) {
  if (is_well_known(d, "Timestamp")) return std::make_unique<TimestampReader>();
  if (is_well_known(d, "Duration")) return std::make_unique<DurationReader>();
  if (is_well_known(d, "Any")) return any_reader();
  if (is_well_known(d, "Struct")) return std::make_unique<StructReader>();
  if (is_well_known(d, "Value")) return std::make_unique<ValueReader>();
  if (is_well_known(d, "ListValue")) return std::make_unique<ListValueReader>();
  const ErasedPlan* p = erased_plan(d);
  if (p == nullptr) return nullptr;
  return std::make_unique<MessageReader>(*p);
}

ErasedResult read_message_from(ErasedSource& source, const pb::Descriptor* d) {
  std::unique_ptr<ErasedVisitor> reader = message_reader(d);
  if (reader == nullptr) return ErasedError::custom("no engine form of " + d->full_name());
  if (is_well_known(d, "Timestamp")) return source.read_str(*reader);
  if (is_well_known(d, "Duration")) return source.read_struct("Duration", kDurationKeys, *reader);
  if (is_well_known(d, "ListValue")) return source.read_seq(*reader);
  if (is_well_known(d, "Struct") || is_well_known(d, "Value")) return source.read_any(*reader);
  if (is_well_known(d, "Any")) return source.read_struct("Any", {}, *reader);
  const ErasedPlan* p = erased_plan(d);
  return source.read_struct(p->plan->short_name, p->keys, *reader);
}

namespace {

ErasedResult read_plain(ErasedSource& source, const ValueType& t) {
  switch (t.tag) {
    case Tag::Bool: {
      BoolReader r;
      return source.read_bool(r);
    }
    case Tag::I32: {
      IntReader<int32_t> r(Tag::I32, "i32");
      return source.read_i32(r);
    }
    case Tag::I64: {
      IntReader<int64_t> r(Tag::I64, "i64");
      return source.read_i64(r);
    }
    case Tag::U32: {
      IntReader<uint32_t> r(Tag::U32, "u32");
      return source.read_u32(r);
    }
    case Tag::U64: {
      IntReader<uint64_t> r(Tag::U64, "u64");
      return source.read_u64(r);
    }
    case Tag::U8: {
      IntReader<uint8_t> r(Tag::U8, "u8");
      return source.read_u8(r);
    }
    case Tag::F64: {
      FloatReader r;
      return source.read_f64(r);
    }
    case Tag::String: {
      StringReader r;
      return source.read_string(r);
    }
    case Tag::Bytes: {
      ByteListReader r;
      return source.read_seq(r);
    }
    case Tag::Message: return read_message_from(source, t.message);
    case Tag::Oneof: {
      OneofReader r(*t.oneof);
      return source.read_enum(t.oneof->type_name, t.oneof->variant_names, r);
    }
    default: return ErasedError::custom("unreachable");
  }
}

}  // namespace
}  // namespace erased

Fingerprint message_fingerprint(const pb::Descriptor* descriptor) {
  erased::ValueType t{erased::Tag::Message};
  t.message = descriptor;
  return t.fingerprint();
}

std::unique_ptr<ErasedValueReader> message_entry(const pb::Descriptor* descriptor) {
  if (erased::message_reader(descriptor) == nullptr) return nullptr;
  class Entry final : public ErasedValueReader {
   public:
    explicit Entry(const pb::Descriptor* d) : d_(d) {}
    ErasedResult read_from(ErasedSource& source) override {
      if (used_) erased_fault("reader entry used twice");
      used_ = true;
      return erased::read_message_from(source, d_);
    }

   private:
    const pb::Descriptor* d_;
    bool used_ = false;
  };
  return std::make_unique<Entry>(descriptor);
}

std::variant<std::unique_ptr<pb::Message>, ErasedError> read_erased(const pb::Descriptor* descriptor,
                                                                   ErasedSource& source) {
  ErasedResult r = erased::read_message_from(source, descriptor);
  if (auto* err = std::get_if<ErasedError>(&r)) return std::move(*err);
  return std::move(std::get<ErasedAny>(r)).take<std::unique_ptr<pb::Message>>(message_fingerprint(descriptor));
}

std::span<const std::string_view> message_keys(const pb::Descriptor* descriptor) {
  const erased::ErasedPlan* p = erased::erased_plan(descriptor);
  if (p == nullptr) return {};
  return p->keys;
}

std::unique_ptr<ErasedVisitor> make_skip_reader() { return std::make_unique<erased::SkipReader>(); }

}  // namespace zoral::protos
