#include "core/records/expirable.h"

#include "core/serde/record_impl.h"

namespace zoral::types {

Validity Validity::finite_for(SystemTime reference, Duration ttl) {
  std::uint64_t nanos = std::uint64_t{reference.nanos_since_epoch} + ttl.nanos;
  // saturates rather than wrapping: an overlong lifetime never expires early
  std::uint64_t add = ttl.secs + nanos / 1000000000u;
  std::int64_t secs = reference.secs_since_epoch;
  secs = (add > static_cast<std::uint64_t>(INT64_MAX - (secs > 0 ? secs : 0))) ? INT64_MAX : secs + static_cast<std::int64_t>(add);
  SystemTime until{secs, static_cast<std::uint32_t>(nanos % 1000000000u)};
  return Validity{ValidityFinite{ttl, until}};
}

bool Validity::expired(SystemTime now) const {
  if (!finite) return false;
  const SystemTime& u = finite->until;
  if (u.secs_since_epoch != now.secs_since_epoch) return u.secs_since_epoch < now.secs_since_epoch;
  return u.nanos_since_epoch < now.nanos_since_epoch;
}

}  // namespace zoral::types

namespace zoral::serde {

bool Codec<types::Validity>::read(const Value& v, types::Validity& out, Ctx& ctx) {
  std::size_t index = 0;
  const Value* body = nullptr;
  if (!read_variant(v, kVariants, 2, index, body, ctx)) return false;
  if (index == 0) {
    out.finite.reset();
    return read_unit_body(body, ctx);
  }
  if (!body) {  // a bare "Finite" lacks its fields
    return ctx.bare_variant(v, "struct variant");
  }
  // A parsed value tree gives the fields as an object only.
  if (body->kind != Kind::Object && !(body->kind == Kind::Array && ctx.policy.family != Family::ValueTree))
    return ctx.invalid_type(*body, "struct variant");
  types::ValidityFinite f;
  if (!Codec<types::ValidityFinite>::read(*body, f, ctx)) return false;
  out.finite = f;
  return true;
}

Value Codec<types::Validity>::schema(SchemaGenerator& g) {
  Value any = Value::array();
  Value units = Value::object();
  Value names = Value::array();
  names.push(Value::string("Infinite"));
  units.set("enum", std::move(names));
  any.push(std::move(units));
  Value alt = type_schema("object");
  Value req = Value::array();
  req.push(Value::string("Finite"));
  alt.set("required", std::move(req));
  Value props = Value::object();
  props.set("Finite", Codec<types::ValidityFinite>::schema(g));
  alt.set("properties", std::move(props));
  any.push(std::move(alt));
  Value s = Value::object();
  s.set("anyOf", std::move(any));
  return s;
}

}  // namespace zoral::serde

namespace zoral::serde {
template struct Codec<types::ValidityFinite>;
template struct Codec<types::Expirable<std::string>>;
template struct Codec<types::Expirable<std::optional<std::string>>>;
template struct Codec<types::Expirable<std::uint64_t>>;
template struct Codec<types::Expirable<bool>>;
}  // namespace zoral::serde
