// json_value.h — any JSON value kept as given (a mark's external event).
#pragma once

#include "core/serde/codec.h"

namespace zoral::marks {

struct JsonValue {
  serde::Value value;
};

}  // namespace zoral::marks

namespace zoral::serde {

template <>
struct Codec<marks::JsonValue> {
  using J = marks::JsonValue;
  static constexpr std::string_view kName = "AnyValue";
  static constexpr bool kReferenceable = false;
  static void write(const J& j, std::string& out) { write_value(out, j.value); }
  static bool read(const Value& v, J& out, Ctx&) {
    out.value = v;
    return true;
  }
  static Value schema(SchemaGenerator&) { return Value::boolean(true); }
  static sigma::SigmaTypeDecl sigma_decl() { return sigma::primitive_decl("String"); }
  static void sigma_extend(sigma::SigmaSchema&) {}
  static sigma::RuntimeValue lens(const J&, sigma::OffsetPath) { return sigma::RuntimeValue::missing(); }
  static void feed(const J& j, Hasher& h) { h.bytes(to_json(j.value)); }
  static bool eq(const J& a, const J& b) { return a.value == b.value; }
  static std::size_t children(const J& j, SizeCtx&) { return to_json(j.value).size(); }
  static void debug(const J& j, std::string& out) { out += to_json(j.value); }
  static bool empty(const J&) { return false; }
};

}  // namespace zoral::serde
