// record_impl.h — the definitions of a described record's codec: every form
// derived from its field table. Included only by the .cc that instantiates a
// record's codec (`template struct zoral::serde::Codec<Record>;`), and by
// tests that describe records of their own.
#pragma once

#include "core/serde/record.h"

namespace zoral::serde {

namespace detail {

template <class R>
struct RecordCodec {
  static constexpr auto& D = R::serde;
  static constexpr std::size_t N = std::remove_cvref_t<decltype(D)>::size();
  static constexpr bool kReferenceable = true;
  static constexpr std::string_view kName = D.name;

  template <std::size_t I>
  static constexpr const auto& f() { return field_at<I>(D.fields); }
  template <std::size_t I>
  using T = typename std::remove_cvref_t<decltype(field_at<I>(D.fields))>::Type;

  template <std::size_t I>
  static constexpr bool has_default() { return D.all_defaulted || f<I>().has_default; }

  static std::string expect() {
    std::string_view n = D.expect_name.empty() ? D.name : D.expect_name;
    switch (D.shape) {
      case Shape::StructVariant: return "struct variant " + std::string(n);
      case Shape::TupleStruct: return "tuple struct " + std::string(n);
      default: return "struct " + std::string(n);
    }
  }

  // ---- writer
  template <std::size_t I>
  static bool omitted(const R& r) {
    const auto& fd = f<I>();
    if (fd.omit == Omit::Never) return false;
    return Codec<T<I>>::empty(r.*(fd.member));
  }
  static void write(const R& r, std::string& out) {
    if constexpr (D.shape == Shape::TupleStruct) {
      out += '[';
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((out += (I ? "," : ""), Codec<T<I>>::write(r.*(f<I>().member), out)), ...);
      }(std::make_index_sequence<N>());
      out += ']';
    } else {
      out += '{';
      bool first = true;
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        (([&] {
           if (omitted<I>(r)) return;
           if (!first) out += ',';
           first = false;
           write_string(out, f<I>().key);
           out += ':';
           Codec<T<I>>::write(r.*(f<I>().member), out);
         }()),
         ...);
      }(std::make_index_sequence<N>());
      out += '}';
    }
  }

  // ---- reader
  using FieldReader = bool (*)(R&, const Value&, Ctx&);
  template <std::size_t I>
  static bool read_field(R& r, const Value& v, Ctx& ctx) { return Codec<T<I>>::read(v, r.*(f<I>().member), ctx); }
  static constexpr std::array<FieldReader, N> kReaders = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<FieldReader, N>{&read_field<I>...};
  }(std::make_index_sequence<N>());
  static constexpr std::array<std::string_view, N> kKeys = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<std::string_view, N>{f<I>().key...};
  }(std::make_index_sequence<N>());
  static constexpr std::array<std::string_view, N> kAliases = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<std::string_view, N>{f<I>().alias...};
  }(std::make_index_sequence<N>());
  static constexpr std::array<bool, N> kHasDefault = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<bool, N>{has_default<I>()...};
  }(std::make_index_sequence<N>());
  static constexpr std::array<bool, N> kIsOptional = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<bool, N>{(f<I>().presence == Presence::Optional)...};
  }(std::make_index_sequence<N>());

  static std::size_t key_index(std::string_view key) {
    for (std::size_t k = 0; k < N; ++k)
      if (kKeys[k].size() == key.size() && kKeys[k] == key) return k;
    for (std::size_t k = 0; k < N; ++k)
      if (!kAliases[k].empty() && kAliases[k] == key) return k;
    return N;
  }

  static bool read(const Value& v, R& r, Ctx& ctx) {
    r = R{};
    if (v.kind == Kind::Array) return read_seq(v, r, ctx);
    if (v.kind != Kind::Object || D.shape == Shape::TupleStruct) return ctx.invalid_type(v, expect());
    std::array<bool, N> seen{};
    for (const Member& m : v.members) {
      std::size_t k = N;
      if (m.key_is_text()) k = key_index(m.key);
      else if (m.key_is_position()) k = m.key_number < N ? m.key_number : N;
      else return ctx.invalid_type(m.key_value(), "field identifier");
      if (k == N) continue;
      if (seen[k]) return ctx.duplicate_field(kKeys[k], m);
      if (!kReaders[k](r, m.value, ctx)) return false;
      seen[k] = true;
    }
    for (std::size_t k = 0; k < N; ++k)
      if (!seen[k] && !kIsOptional[k] && !kHasDefault[k]) return ctx.missing_field(kKeys[k], v);
    return true;
  }

  static bool read_seq(const Value& v, R& r, Ctx& ctx) {
    std::size_t len = v.items.size();
    for (std::size_t k = 0; k < N; ++k) {
      if (k < len) {
        if (!kReaders[k](r, v.items[k], ctx)) return false;
      } else if (!kHasDefault[k]) {
        return ctx.invalid_length(k, text::with_elements(expect(), N), v);
      }
    }
    if (len > N) return ctx.long_sequence(v, N);
    return true;
  }

  // ---- schema
  template <std::size_t I>
  static void property(SchemaGenerator& g, Value& props, Value& required) {
    const auto& fd = f<I>();
    if (!fd.listed) return;
    Value s = g.subschema_for<T<I>>();
    if (s.kind == Kind::Bool) s = s.b ? Value::object() : [] { Value o = Value::object(); o.set("not", Value::object()); return o; }();
    if (!fd.doc.empty()) s.set("description", Value::string(std::string(fd.doc)));
    if (has_default<I>()) {
      R def{};
      if (!omitted<I>(def)) s.set("default", to_value(def.*(fd.member)));
    } else if (fd.presence == Presence::Required) {
      required.push(Value::string(std::string(fd.key)));
    }
    props.set(std::string(fd.key), std::move(s));
  }
  static Value schema(SchemaGenerator& g) {
    if constexpr (D.shape == Shape::TupleStruct) {
      Value s = type_schema("array");
      Value items = Value::array();
      [&]<std::size_t... I>(std::index_sequence<I...>) { (items.push(g.subschema_for<T<I>>()), ...); }(std::make_index_sequence<N>());
      s.set("items", std::move(items));
      s.set("maxItems", Value::unsigned_(N));
      s.set("minItems", Value::unsigned_(N));
      return s;
    } else {
      Value s = Value::object();
      if (!D.doc.empty()) s.set("description", Value::string(std::string(D.doc)));
      s.set("type", Value::string("object"));
      Value props = Value::object(), required = Value::array();
      [&]<std::size_t... I>(std::index_sequence<I...>) { (property<I>(g, props, required), ...); }(std::make_index_sequence<N>());
      if (!required.items.empty()) s.set("required", std::move(required));
      if (!props.members.empty()) s.set("properties", std::move(props));
      order_schema(s);
      return s;
    }
  }

  // ---- Sigma view and lens; ordinals count the exported fields only
  static constexpr std::array<std::size_t, N + 1> kOrdinalToField = [] {
    std::array<std::size_t, N + 1> out{};
    std::size_t n = 0;
    [&]<std::size_t... I>(std::index_sequence<I...>) { ((f<I>().sigma ? (out[n++] = I, 0) : 0), ...); }(std::make_index_sequence<N>());
    for (std::size_t k = n; k <= N; ++k) out[k] = N;
    return out;
  }();

  static sigma::SigmaTypeDecl sigma_decl() { return {std::string(D.ns), std::string(D.name), false}; }
  static sigma::SigmaFields export_fields() {
    sigma::SigmaFields out;
    std::size_t ordinal = 0;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (([&] {
         if (!f<I>().sigma) return;
         out.emplace(sigma::SigmaField{std::string(f<I>().key), ordinal++, Field<R, T<I>>::kOptional}, Codec<T<I>>::sigma_decl());
       }()),
       ...);
    }(std::make_index_sequence<N>());
    return out;
  }
  static void sigma_extend(sigma::SigmaSchema& s) {
    if (!s.insert(sigma_decl(), export_fields())) return;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((f<I>().sigma ? Codec<T<I>>::sigma_extend(s) : void()), ...);
    }(std::make_index_sequence<N>());
  }
  static sigma::RuntimeValue lens(const R& r, sigma::OffsetPath p) {
    if (p.empty() || p[0] >= N) return sigma::RuntimeValue::missing();
    std::size_t field_index = kOrdinalToField[p[0]];
    sigma::RuntimeValue out = sigma::RuntimeValue::missing();
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((field_index == I ? (out = Codec<T<I>>::lens(r.*(f<I>().member), p.subspan(1)), true) : false) || ...);
    }(std::make_index_sequence<N>());
    return out;
  }

  // ---- hash feed and equality: the identity fields in their order, or all
  static constexpr int kMaxIdentity = [] {
    int m = 0;
    [&]<std::size_t... I>(std::index_sequence<I...>) { ((m = std::max(m, f<I>().identity)), ...); }(std::make_index_sequence<N>());
    return m;
  }();
  template <int K, class Fn>
  static void fed_at(Fn& fn) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((f<I>().identity == K ? fn(std::integral_constant<std::size_t, I>{}) : void()), ...);
    }(std::make_index_sequence<N>());
  }
  template <class Fn>
  static void each_fed(Fn&& fn) {
    if constexpr (kMaxIdentity == 0) {
      [&]<std::size_t... I>(std::index_sequence<I...>) { (fn(std::integral_constant<std::size_t, I>{}), ...); }(std::make_index_sequence<N>());
    } else {
      [&]<int... K>(std::integer_sequence<int, K...>) { (fed_at<K + 1>(fn), ...); }(std::make_integer_sequence<int, kMaxIdentity>());
    }
  }
  // A record may instead be identified by a digest of its own (R::equality_digest).
  static constexpr bool kDigested = requires(const R& r) {
    { R::equality_digest(r) } -> std::convertible_to<std::uint64_t>;
  };
  static void feed(const R& r, Hasher& h) {
    if constexpr (kDigested) { h.unit(R::equality_digest(r)); return; }
    each_fed([&](auto i) { Codec<T<i>>::feed(r.*(f<i>().member), h); });
  }
  static bool eq(const R& a, const R& b) {
    if constexpr (kDigested) return R::equality_digest(a) == R::equality_digest(b);
    bool same = true;
    each_fed([&](auto i) { same = same && Codec<T<i>>::eq(a.*(f<i>().member), b.*(f<i>().member)); });
    return same;
  }

  // ---- deep size, debug text
  static std::size_t children(const R& r, SizeCtx& c) {
    std::size_t n = 0;
    [&]<std::size_t... I>(std::index_sequence<I...>) { ((n += Codec<T<I>>::children(r.*(f<I>().member), c)), ...); }(std::make_index_sequence<N>());
    return n;
  }
  static void debug(const R& r, std::string& out) {
    std::string_view n = !D.debug_name.empty() ? D.debug_name : D.expect_name.empty() ? D.name : D.expect_name;
    out += n;
    if constexpr (D.shape == Shape::TupleStruct) {
      out += '(';
      [&]<std::size_t... I>(std::index_sequence<I...>) { ((out += (I ? ", " : ""), Codec<T<I>>::debug(r.*(f<I>().member), out)), ...); }(std::make_index_sequence<N>());
      out += ')';
    } else {
      out += " { ";
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((out += (I ? ", " : ""), out += f<I>().name, out += ": ", Codec<T<I>>::debug(r.*(f<I>().member), out)), ...);
      }(std::make_index_sequence<N>());
      out += " }";
    }
  }
  static bool empty(const R&) { return false; }
};

}  // namespace detail

template <class R>
void Codec<R, std::enable_if_t<Described<R>>>::write(const R& r, std::string& out) {
  detail::RecordCodec<R>::write(r, out);
}
template <class R>
bool Codec<R, std::enable_if_t<Described<R>>>::read(const Value& v, R& r, Ctx& ctx) {
  return detail::RecordCodec<R>::read(v, r, ctx);
}
template <class R>
Value Codec<R, std::enable_if_t<Described<R>>>::schema(SchemaGenerator& g) {
  return detail::RecordCodec<R>::schema(g);
}
template <class R>
sigma::SigmaFields Codec<R, std::enable_if_t<Described<R>>>::export_fields() {
  return detail::RecordCodec<R>::export_fields();
}
template <class R>
void Codec<R, std::enable_if_t<Described<R>>>::sigma_extend(sigma::SigmaSchema& s) {
  detail::RecordCodec<R>::sigma_extend(s);
}
template <class R>
sigma::RuntimeValue Codec<R, std::enable_if_t<Described<R>>>::lens(const R& r, sigma::OffsetPath p) {
  return detail::RecordCodec<R>::lens(r, p);
}
template <class R>
void Codec<R, std::enable_if_t<Described<R>>>::feed(const R& r, Hasher& h) {
  detail::RecordCodec<R>::feed(r, h);
}
template <class R>
bool Codec<R, std::enable_if_t<Described<R>>>::eq(const R& a, const R& b) {
  return detail::RecordCodec<R>::eq(a, b);
}
template <class R>
std::size_t Codec<R, std::enable_if_t<Described<R>>>::children(const R& r, SizeCtx& c) {
  return detail::RecordCodec<R>::children(r, c);
}
template <class R>
void Codec<R, std::enable_if_t<Described<R>>>::debug(const R& r, std::string& out) {
  detail::RecordCodec<R>::debug(r, out);
}

}  // namespace zoral::serde
