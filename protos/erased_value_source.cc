#include "protos/erased_value_source.h"

namespace zoral::protos {
namespace {

using serde::Kind;

// Offers a map key in the form it was written in.
class KeySource final : public ErasedSource {
 public:
  explicit KeySource(const serde::Member& m) : m_(m) {}
  ErasedResult read_any(ErasedVisitor& v) override {
    switch (m_.key_kind) {
      case serde::KeyKind::Text: return v.on_borrowed_str(m_.key);
      case serde::KeyKind::Bytes: return v.on_borrowed_bytes(m_.key);
      case serde::KeyKind::U8: return v.on_u8(static_cast<uint8_t>(m_.key_number));
      case serde::KeyKind::U32: return v.on_u32(static_cast<uint32_t>(m_.key_number));
      case serde::KeyKind::U64: return v.on_u64(m_.key_number);
      case serde::KeyKind::I64: return v.on_i64(static_cast<int64_t>(m_.key_number));
      case serde::KeyKind::Bool: return v.on_bool(m_.key_number != 0);
    }
    return v.on_borrowed_str(m_.key);
  }

 private:
  const serde::Member& m_;
};

class TextSource final : public ErasedSource {
 public:
  explicit TextSource(std::string_view s) : s_(s) {}
  ErasedResult read_any(ErasedVisitor& v) override { return v.on_borrowed_str(s_); }

 private:
  std::string_view s_;
};

class SeqCursor final : public ErasedSeqCursor {
 public:
  explicit SeqCursor(const std::vector<serde::Value>& items) : items_(items) {}
  ErasedStep next_element(ErasedValueReader& element) override {
    if (next_ == items_.size()) return std::nullopt;
    ValueTreeSource source(items_[next_++]);
    return element.read_from(source);
  }
  std::optional<size_t> length_hint() const override { return items_.size() - next_; }
  size_t used() const { return next_; }

 private:
  const std::vector<serde::Value>& items_;
  size_t next_ = 0;
};

class MapCursor final : public ErasedMapCursor {
 public:
  explicit MapCursor(const std::vector<serde::Member>& members) : members_(members) {}
  ErasedStep next_key(ErasedValueReader& key) override {
    if (next_ == members_.size()) return std::nullopt;
    KeySource source(members_[next_]);
    return key.read_from(source);
  }
  ErasedResult next_value(ErasedValueReader& value) override {
    ValueTreeSource source(members_[next_++].value);
    return value.read_from(source);
  }
  std::optional<size_t> length_hint() const override { return members_.size() - next_; }
  size_t used() const { return next_; }

 private:
  const std::vector<serde::Member>& members_;
  size_t next_ = 0;
};

class EnumCursor final : public ErasedEnumCursor {
 public:
  EnumCursor(const serde::Member* member, std::string_view bare) : member_(member), bare_(bare) {}
  ErasedResult variant(ErasedValueReader& name) override {
    if (member_ != nullptr) {
      KeySource source(*member_);
      return name.read_from(source);
    }
    TextSource source(bare_);
    return name.read_from(source);
  }
  ErasedResult content(ErasedValueReader& content) override {
    if (member_ == nullptr) return ErasedError::invalid_type("unit variant", "newtype variant");
    ValueTreeSource source(member_->value);
    return content.read_from(source);
  }

 private:
  const serde::Member* member_;
  std::string_view bare_;
};

std::string count_text(size_t n, std::string_view what) {
  return std::to_string(n) + (n == 1 ? " element in " : " elements in ") + std::string(what);
}

}  // namespace

std::string tree_shape(const serde::Value& value) {
  switch (value.kind) {
    case Kind::Null: return "unit value";
    case Kind::Bool: return shape_bool(value.b);
    case Kind::U64: return shape_unsigned(value.u);
    case Kind::I64: return shape_integer(value.i);
    case Kind::F64: return shape_float(value.f);
    case Kind::String: return shape_string(value.s);
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "unit value";
}

ErasedResult ValueTreeSource::read_any(ErasedVisitor& v) {
  switch (value_.kind) {
    case Kind::Null: return v.on_unit();
    case Kind::Bool: return v.on_bool(value_.b);
    case Kind::U64: return v.on_u64(value_.u);
    case Kind::I64: return v.on_i64(value_.i);
    case Kind::F64: return v.on_f64(value_.f);
    case Kind::String: return v.on_borrowed_str(value_.s);
    case Kind::Array: {
      SeqCursor seq(value_.items);
      ErasedResult r = v.on_sequence(seq);
      if (std::holds_alternative<ErasedAny>(r) && seq.used() < value_.items.size()) {
        return ErasedError::invalid_length(value_.items.size(), count_text(seq.used(), "sequence"));
      }
      return r;
    }
    case Kind::Object: {
      MapCursor map(value_.members);
      ErasedResult r = v.on_map(map);
      if (std::holds_alternative<ErasedAny>(r) && map.used() < value_.members.size()) {
        return ErasedError::invalid_length(value_.members.size(), count_text(map.used(), "map"));
      }
      return r;
    }
  }
  return v.on_unit();
}

ErasedResult ValueTreeSource::read_enum(std::string_view, std::span<const std::string_view>, ErasedVisitor& v) {
  if (value_.kind == Kind::String) {
    EnumCursor e(nullptr, value_.s);
    return v.on_enum(e);
  }
  if (value_.kind == Kind::Object) {
    if (value_.members.size() != 1) return ErasedError::invalid_value("map", "map with a single key");
    EnumCursor e(&value_.members[0], {});
    return v.on_enum(e);
  }
  return ErasedError::invalid_type(tree_shape(value_), "string or map");
}

ErasedResult ValueTreeSource::read_option(ErasedVisitor& v) {
  if (value_.kind == Kind::Null) return v.on_none();
  ValueTreeSource inner(value_);
  return v.on_some(inner);
}

// The value is held already: dropping it is all a skip needs.
ErasedResult ValueTreeSource::read_ignored(ErasedVisitor& v) { return v.on_unit(); }

}  // namespace zoral::protos
