// marks_versions.h — the stored form of the marks table. Written as the
// current layout, tagged "struct_version": "V12"; read in all twelve layouts
// ("V1", or an untagged object, is the bare map of signature names to marks)
// and upgraded, then the group indexes are rebuilt.
//
// A stored mark that cannot be read is logged and skipped; the rest of the
// table loads. A table whose shape fits no layout fails with
// "data did not match any variant of untagged enum VersionedE".
#pragma once

#include "core/marks/marks.h"

namespace zoral::serde {

template <>
struct Codec<marks::Marks> {
  using M = marks::Marks;
  static constexpr std::string_view kName = "Marks";
  static constexpr bool kReferenceable = true;
  static void write(const M& m, std::string& out);
  static bool read(const Value& v, M& out, Ctx& ctx);
  static Value schema(SchemaGenerator& g);
  static sigma::SigmaTypeDecl sigma_decl() { return {std::string("zoral::context::inner::marks"), "Marks", false}; }
  static void sigma_extend(sigma::SigmaSchema& s) { s.insert(sigma_decl(), {}); }
  static sigma::RuntimeValue lens(const M&, sigma::OffsetPath) { return sigma::RuntimeValue::missing(); }
  static void feed(const M& m, Hasher& h) { h.bytes(to_json(m)); }
  static bool eq(const M& a, const M& b) { return to_json(a) == to_json(b); }
  static std::size_t children(const M& m, SizeCtx&) { return m.heap_size(); }
  static void debug(const M& m, std::string& out) { out += "Marks "; out += to_json(m); }
  static bool empty(const M&) { return false; }
};

}  // namespace zoral::serde
