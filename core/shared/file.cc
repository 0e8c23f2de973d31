#include "core/shared/file.h"

#include "core/records/unicode_lower.h"
#include "core/serde/record_impl.h"
#include "core/serde/versioned_impl.h"

namespace zoral::types::sign {

Sign Sign::make(std::string event_id, std::string subject_name, std::string issuer_name, SignStatus status) {
  Sign s;
  s.event_id = std::move(event_id);
  s.subject_name_norm = lower_each_char(subject_name);
  s.subject_name = std::move(subject_name);
  s.issuer_name_norm = lower_each_char(issuer_name);
  s.issuer_name = std::move(issuer_name);
  s.status = status;
  return s;
}

}  // namespace zoral::types::sign

namespace zoral::serde {

using types::FileContent;

void Codec<FileContent>::write(const FileContent& v, std::string& out) {
  out += "{\"";
  out += kVariants[static_cast<std::size_t>(v.kind)];
  out += "\":";
  if (v.kind == FileContent::Kind::DecodedBytes) Codec<std::vector<std::uint8_t>>::write(v.bytes, out);
  else write_string(out, v.text);
  out += '}';
}

bool Codec<FileContent>::read(const Value& v, FileContent& out, Ctx& ctx) {
  std::size_t index = 0;
  const Value* body = nullptr;
  if (!read_variant(v, kVariants, 3, index, body, ctx)) return false;
  if (!body) return ctx.invalid_type(v, index == 1 ? "newtype variant" : "newtype variant");
  out = FileContent{};
  out.kind = static_cast<FileContent::Kind>(index);
  if (index == 1) return Codec<std::vector<std::uint8_t>>::read(*body, out.bytes, ctx);
  return read_string(*body, out.text, ctx);
}

Value Codec<FileContent>::schema(SchemaGenerator& g) {
  Value any = Value::array();
  for (std::size_t k = 0; k < 3; ++k) {
    Value alt = type_schema("object");
    Value req = Value::array();
    req.push(Value::string(std::string(kVariants[k])));
    alt.set("required", std::move(req));
    Value props = Value::object();
    props.set(std::string(kVariants[k]), k == 1 ? g.subschema_for<std::vector<std::uint8_t>>() : type_schema("string"));
    alt.set("properties", std::move(props));
    any.push(std::move(alt));
  }
  Value s = Value::object();
  s.set("anyOf", std::move(any));
  return s;
}

sigma::SigmaFields Codec<FileContent>::export_fields() {
  sigma::SigmaFields f;
  f.emplace(sigma::SigmaField{"decoded_string", 0, false}, sigma::primitive_decl("String"));
  f.emplace(sigma::SigmaField{"decoded_bytes", 1, false}, sigma::list_decl());
  f.emplace(sigma::SigmaField{"encoded", 2, false}, sigma::primitive_decl("String"));
  return f;
}

void Codec<FileContent>::sigma_extend(sigma::SigmaSchema& s) {
  if (!s.insert(sigma_decl(), export_fields())) return;
  sigma::extend_with_leaf(s, sigma::primitive_decl("String"));
  sigma::extend_with_leaf(s, sigma::list_decl());
}

sigma::RuntimeValue Codec<FileContent>::lens(const FileContent& v, sigma::OffsetPath p) {
  if (p.size() != 1) return sigma::RuntimeValue::missing();
  if (p[0] == 0 && v.kind == FileContent::Kind::DecodedString) return sigma::RuntimeValue::string(v.text);
  if (p[0] == 2 && v.kind == FileContent::Kind::Encoded) return sigma::RuntimeValue::string(v.text);
  return sigma::RuntimeValue::missing();
}

void Codec<FileContent>::debug(const FileContent& v, std::string& out) {
  out += kVariants[static_cast<std::size_t>(v.kind)];
  out += '(';
  if (v.kind == FileContent::Kind::DecodedBytes) Codec<std::vector<std::uint8_t>>::debug(v.bytes, out);
  else Codec<std::string>::debug(v.text, out);
  out += ')';
}

}  // namespace zoral::serde

namespace zoral::types::sign {

using namespace ::zoral::serde;

void SignCodec::write(const Sign& v, std::string& out) {
  out += "{\"event_id\":";
  write_string(out, v.event_id);
  out += ",\"subject_name\":";
  write_string(out, v.subject_name);
  out += ",\"issuer_name\":";
  write_string(out, v.issuer_name);
  out += ",\"status\":";
  Codec<types::sign::SignStatus>::write(v.status, out);
  out += '}';
}

bool SignCodec::read(const Value& v, Sign& out, Ctx& ctx) {
  static constexpr std::string_view kKeys[] = {"event_id", "status", "subject_name", "issuer_name"};
  if (v.kind != Kind::Object) return ctx.invalid_type(v, "a Sign structure");
  out = Sign{};
  bool seen[4] = {};
  for (const Member& m : v.members) {
    std::size_t k = 0;
    while (k < 4 && kKeys[k] != m.key) ++k;
    if (k == 4) return ctx.unknown_field(m.key, kKeys, 4, m);
    if (seen[k]) return ctx.duplicate_field(kKeys[k], m);
    seen[k] = true;
    bool ok = k == 0   ? read_string(m.value, out.event_id, ctx)
              : k == 1 ? Codec<types::sign::SignStatus>::read(m.value, out.status, ctx)
              : k == 2 ? read_string(m.value, out.subject_name, ctx)
                       : read_string(m.value, out.issuer_name, ctx);
    if (!ok) return false;
  }
  for (std::size_t k = 0; k < 4; ++k)
    if (!seen[k]) return ctx.missing_field(kKeys[k], v);
  out = Sign::make(std::move(out.event_id), std::move(out.subject_name), std::move(out.issuer_name), out.status);
  return true;
}

Value SignCodec::schema(SchemaGenerator& g) {
  Value s = type_schema("object");
  Value req = Value::array();
  Value props = Value::object();
  for (std::string_view k : {"event_id", "subject_name", "issuer_name"}) {
    req.push(Value::string(std::string(k)));
    props.set(std::string(k), type_schema("string"));
  }
  req.push(Value::string("status"));
  props.set("status", g.subschema_for<types::sign::SignStatus>());
  s.set("required", std::move(req));
  s.set("properties", std::move(props));
  order_schema(s);
  return s;
}

}  // namespace zoral::types::sign

namespace zoral::serde {
template struct Codec<types::Hash>;
template struct Codec<types::FileVersionV1>;
template struct Codec<types::FileVersion>;
template struct Codec<types::FileVersionEnum>;
template struct Codec<types::sign::SignFields>;
template struct Codec<types::File>;
}  // namespace zoral::serde
