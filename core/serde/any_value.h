// any_value.h — any JSON value, kept as given and written back unchanged.
#pragma once

#include "core/serde/codec.h"

namespace zoral::serde {

struct AnyValue {
  Value value;
};

template <>
struct Codec<AnyValue> {
  static constexpr std::string_view kName = "AnyValue";
  static constexpr bool kReferenceable = false;
  static void write(const AnyValue& j, std::string& out) { write_value(out, j.value); }
  static bool read(const Value& v, AnyValue& out, Ctx&) {
    out.value = v;
    return true;
  }
  // Any value at all is valid.
  static Value schema(SchemaGenerator&) { return Value::boolean(true); }
  static sigma::SigmaTypeDecl sigma_decl() { return sigma::primitive_decl("String"); }
  static void sigma_extend(sigma::SigmaSchema&) {}
  static sigma::RuntimeValue lens(const AnyValue&, sigma::OffsetPath) { return sigma::RuntimeValue::missing(); }
  static void feed(const AnyValue& j, Hasher& h) { h.bytes(to_json(j.value)); }
  static bool eq(const AnyValue& a, const AnyValue& b) { return a.value == b.value; }
  static std::size_t children(const AnyValue& j, SizeCtx&) { return to_json(j.value).size(); }
  static void debug(const AnyValue& j, std::string& out) { out += to_json(j.value); }
  static bool empty(const AnyValue&) { return false; }
};

}  // namespace zoral::serde
