// f32_codec.h — 32-bit scores in the report records: the shortest decimal that reads back as
// the same float, in the engine's float form (write_f32), null when not finite.
#pragma once

#include <cmath>
#include <cstring>

#include "core/serde/codec.h"
#include "core/serde/json.h"

namespace zoral::serde {

template <>
struct Codec<float> {
  static constexpr std::string_view kName = "float";
  static constexpr bool kReferenceable = false;
  static void write(float v, std::string& out) { write_f32(out, v); }
  static bool read(const Value& v, float& out, Ctx& ctx) {
    switch (v.kind) {
      case Kind::F64: out = static_cast<float>(v.f); return true;
      case Kind::U64: out = static_cast<float>(v.u); return true;
      case Kind::I64: out = static_cast<float>(v.i); return true;
      case Kind::Null: out = NAN; return true;
      default: return ctx.invalid_type(v, "f32");
    }
  }
  static Value schema(SchemaGenerator&) { return type_schema("number", "float"); }
  static sigma::SigmaTypeDecl sigma_decl() { return sigma::primitive_decl("f32"); }
  static void sigma_extend(sigma::SigmaSchema& s) { sigma::extend_with_leaf(s, sigma_decl()); }
  static sigma::RuntimeValue lens(float, sigma::OffsetPath) { return sigma::RuntimeValue::missing(); }
  static void feed(float v, Hasher& h) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    h.unit(bits);
  }
  static bool eq(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }
  static std::size_t children(float, SizeCtx&) { return 0; }
  static void debug(float v, std::string& out) { write(v, out); }
  static bool empty(float) { return false; }
};

}  // namespace zoral::serde
