// The codec of the event payload: each kind's record under its key.
#include "core/events/events.h"

#include <array>

namespace zoral::serde {

using types::events::Events;
using types::events::kKindCount;
using types::events::kKinds;
using types::events::kProtoKind;
using types::events::kUnknownKind;

namespace {

template <std::size_t K>
using PayloadT = std::variant_alternative_t<K, Events::Variant>;

constexpr std::array<std::string_view, kKindCount> kKeys = [] {
  std::array<std::string_view, kKindCount> a{};
  for (std::size_t k = 0; k < kKindCount; ++k) a[k] = kKinds[k].key;
  return a;
}();

template <std::size_t K>
bool same_payload(const Events& a, const Events& b) {
  using T = PayloadT<K>;
  const T& x = std::get<K>(a.v);
  const T& y = std::get<K>(b.v);
  if constexpr (requires { T::same(x, y); }) return T::same(x, y);
  else if constexpr (requires { T::Current::same(x.value, y.value); }) return T::Current::same(x.value, y.value);
  else if constexpr (requires { x.value; typename T::Current; }) {
    if constexpr (requires { T::Current::same(x.value, y.value); }) return T::Current::same(x.value, y.value);
    else return Codec<T>::eq(x, y);
  } else return Codec<T>::eq(x, y);
}

template <class Fn>
void dispatch(std::size_t index, Fn&& fn) {
  [&]<std::size_t... K>(std::index_sequence<K...>) {
    ((index == K ? (fn(std::integral_constant<std::size_t, K>{}), true) : false) || ...);
  }(std::make_index_sequence<kKindCount>());
}

}  // namespace

void Codec<Events>::write(const Events& e, std::string& out) {
  std::size_t index = e.v.index();
  if (index == kUnknownKind) { out += "\"Unknown\""; return; }
  out += '{';
  write_string(out, kKinds[index].key);
  out += ':';
  dispatch(index, [&](auto k) {
    if constexpr (k != kUnknownKind) Codec<PayloadT<k>>::write(std::get<k>(e.v), out);
  });
  out += '}';
}

bool Codec<Events>::read(const Value& v, Events& out, Ctx& ctx) {
  std::size_t index = 0;
  const Value* body = nullptr;
  if (!read_variant(v, kKeys.data(), kKindCount, index, body, ctx)) return false;
  if (index == kUnknownKind) {
    out = Events{};
    return read_unit_body(body, ctx);
  }
  if (!body) return ctx.invalid_type(v, "newtype variant");
  bool ok = false;
  dispatch(index, [&](auto k) {
    if constexpr (k != kUnknownKind) {
      PayloadT<k> payload{};
      ok = Codec<PayloadT<k>>::read(*body, payload, ctx);
      if (ok) out.emplace(k, &payload);
    }
  });
  return ok;
}

Value Codec<Events>::schema(SchemaGenerator& g) {
  Value any = Value::array();
  Value unit = Value::object();
  Value names = Value::array();
  names.push(Value::string("Unknown"));
  unit.set("enum", std::move(names));
  any.push(std::move(unit));
  [&]<std::size_t... K>(std::index_sequence<K...>) {
    (([&] {
       std::string key(kKinds[K].key);
       Value alt = type_schema("object");
       Value req = Value::array();
       req.push(Value::string(key));
       alt.set("required", std::move(req));
       Value props = Value::object();
       props.set(key, g.subschema_for<PayloadT<K>>());
       alt.set("properties", std::move(props));
       any.push(std::move(alt));
     }()),
     ...);
  }(std::make_index_sequence<kProtoKind>());
  Value s = Value::object();
  s.set("anyOf", std::move(any));
  return s;
}

sigma::SigmaFields Codec<Events>::export_fields() {
  sigma::SigmaFields out;
  [&]<std::size_t... K>(std::index_sequence<K...>) {
    (out.emplace(sigma::SigmaField{std::string(kKinds[K].field), K, false}, Codec<PayloadT<K>>::sigma_decl()), ...);
  }(std::make_index_sequence<kProtoKind + 1>());
  return out;
}

void Codec<Events>::sigma_extend(sigma::SigmaSchema& s) {
  if (!s.insert(sigma_decl(), export_fields())) return;
  [&]<std::size_t... K>(std::index_sequence<K...>) {
    (Codec<PayloadT<K>>::sigma_extend(s), ...);
  }(std::make_index_sequence<kProtoKind + 1>());
}

sigma::RuntimeValue Codec<Events>::lens(const Events& e, sigma::OffsetPath p) {
  if (p.empty() || p[0] != e.v.index() || p[0] == kUnknownKind) return sigma::RuntimeValue::missing();
  sigma::RuntimeValue out = sigma::RuntimeValue::missing();
  dispatch(p[0], [&](auto k) {
    if constexpr (k != kUnknownKind) out = Codec<PayloadT<k>>::lens(std::get<k>(e.v), p.subspan(1));
  });
  return out;
}

void Codec<Events>::feed(const Events& e, Hasher& h) {
  h.unit(e.v.index());
  dispatch(e.v.index(), [&](auto k) {
    if constexpr (k != kUnknownKind) Codec<PayloadT<k>>::feed(std::get<k>(e.v), h);
  });
}

bool Codec<Events>::eq(const Events& a, const Events& b) {
  if (a.v.index() != b.v.index()) return false;
  bool same = true;
  dispatch(a.v.index(), [&](auto k) {
    if constexpr (k != kUnknownKind) same = same_payload<k>(a, b);
  });
  return same;
}

std::size_t Codec<Events>::children(const Events& e, SizeCtx& c) {
  std::size_t n = 0;
  dispatch(e.v.index(), [&](auto k) {
    if constexpr (k != kUnknownKind) n = Codec<PayloadT<k>>::children(std::get<k>(e.v), c);
  });
  return n;
}

void Codec<Events>::debug(const Events& e, std::string& out) {
  std::size_t index = e.v.index();
  if (index == kUnknownKind) { out += "Unknown"; return; }
  out += kKinds[index].name;
  out += '(';
  dispatch(index, [&](auto k) {
    if constexpr (k != kUnknownKind) Codec<PayloadT<k>>::debug(std::get<k>(e.v), out);
  });
  out += ')';
}

}  // namespace zoral::serde
