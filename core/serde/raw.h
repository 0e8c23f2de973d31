// raw.h — a JSON value kept as received, standing for a record whose own
// description is built elsewhere: read whatever arrives, write it back
// unchanged, so nothing stored is lost meanwhile.
//
//   struct WindowsProcessTag {
//     static constexpr std::string_view kName = "Process", kNs = "zoral::types::windows", kDefinition = "Process";
//   };
//   using WindowsProcess = RawRecord<WindowsProcessTag>;
#pragma once

#include "core/serde/codec.h"

namespace zoral::serde {

template <class Tag>
struct RawRecord {
  Value value = Value::object();
  static std::string schema_name() { return std::string(Tag::kDefinition); }
};

template <class Tag>
struct Codec<RawRecord<Tag>> {
  using R = RawRecord<Tag>;
  static constexpr std::string_view kName = Tag::kName;
  static constexpr bool kReferenceable = true;
  static void write(const R& r, std::string& out) { write_value(out, r.value); }
  static bool read(const Value& v, R& out, Ctx&) { out.value = v; return true; }
  static Value schema(SchemaGenerator&) { return Value::object(); }
  static sigma::SigmaTypeDecl sigma_decl() { return {std::string(Tag::kNs), std::string(Tag::kName), false}; }
  static void sigma_extend(sigma::SigmaSchema& s) { s.insert(sigma_decl(), {}); }
  static sigma::RuntimeValue lens(const R&, sigma::OffsetPath) { return sigma::RuntimeValue::missing(); }
  static void feed(const R& r, Hasher& h) { h.bytes(to_json(r.value)); }
  static bool eq(const R& a, const R& b) { return a.value == b.value; }
  static std::size_t children(const R& r, SizeCtx&) { return to_json(r.value).size(); }
  static void debug(const R& r, std::string& out) { out += Tag::kName; out += '('; out += to_json(r.value); out += ')'; }
  static bool empty(const R&) { return false; }
};

}  // namespace zoral::serde
