// stored_form.h — a versioned table of the Windows host context held as it was stored (every
// version as read, written back unchanged), so that no stored data is lost; a new one is the
// table's empty current version.
#pragma once

#include "core/serde/codec.h"

namespace zoral::context::windows {

namespace sz = ::zoral::serde;

template <class Tag>
struct StoredForm {
  sz::Value value = *sz::parse_json(Tag::kDefault);
  struct Codec;
  using serde_codec = Codec;
};

template <class Tag>
struct StoredForm<Tag>::Codec {
  using P = StoredForm<Tag>;
  static constexpr std::string_view kName = Tag::kName;
  static constexpr bool kReferenceable = true;
  static void write(const P& p, std::string& out) { sz::write_value(out, p.value); }
  static bool read(const sz::Value& v, P& out, sz::Ctx& ctx) {
    // Every version of these tables is a record: an object, or its fields as an array.
    if (v.kind != sz::Kind::Object && v.kind != sz::Kind::Array) return ctx.invalid_type(v, "struct " + std::string(Tag::kExpect));
    out.value = v;
    return true;
  }
  static sz::Value schema(sz::SchemaGenerator&) { return sz::type_schema("object"); }
  static ::zoral::sigma::SigmaTypeDecl sigma_decl() {
    return {std::string("zoral::context::inner::windows"), std::string(Tag::kName), false};
  }
  static void sigma_extend(::zoral::sigma::SigmaSchema&) {}
  static ::zoral::sigma::RuntimeValue lens(const P&, ::zoral::sigma::OffsetPath) {
    return ::zoral::sigma::RuntimeValue::missing();
  }
  static void feed(const P& p, sz::Hasher& h) { h.bytes(sz::to_json(p.value)); }
  // Member order is not part of a stored form.
  static bool eq(const P& a, const P& b) {
    sz::Value x = a.value, y = b.value;
    sz::to_value_tree(x);
    sz::to_value_tree(y);
    return x == y;
  }
  static std::size_t children(const P& p, sz::SizeCtx&) { return sz::to_json(p.value).size(); }
  static void debug(const P& p, std::string& out) { out += sz::to_json(p.value); }
  static bool empty(const P&) { return false; }
};

}  // namespace zoral::context::windows
