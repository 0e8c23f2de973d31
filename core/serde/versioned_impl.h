// versioned_impl.h — the definitions of the codec of a versioned family.
// Included only by the .cc that instantiates one
// (`template struct zoral::serde::Codec<Versioned<Family>>;`), and by tests.
#pragma once

#include "core/serde/record_impl.h"
#include "core/serde/versioned.h"

namespace zoral::serde {

namespace detail {
template <std::size_t N>
struct VersionNames {
  std::array<std::string, N> ascending;  // "V1".."VN"
  std::array<std::string, N> newest_first;
  std::array<std::string_view, N> newest_first_view;
  VersionNames() {
    for (std::size_t k = 0; k < N; ++k) ascending[k] = "V" + std::to_string(k + 1);
    for (std::size_t k = 0; k < N; ++k) newest_first[k] = ascending[N - 1 - k];
    for (std::size_t k = 0; k < N; ++k) newest_first_view[k] = newest_first[k];
  }
};

template <class F>
struct VersionedCodec {
  using V = Versioned<F>;
  using Layouts = typename F::Layouts;
  static constexpr std::size_t N = V::kCount;
  using Current = typename V::Current;
  template <std::size_t I>
  using L = std::tuple_element_t<I, Layouts>;
  static constexpr bool kReferenceable = true;
  static constexpr std::string_view kName = F::kName;
  static constexpr std::string_view kTag = "struct_version";

  static const detail::VersionNames<N>& names() {
    static const detail::VersionNames<N> n;
    return n;
  }

  template <std::size_t I>
  static Current upgrade_from(L<I>&& v) {
    if constexpr (I == N - 1) return std::move(v);
    else return upgrade_from<I + 1>(F::upgrade(std::move(v)));
  }

  // Reads layout `index` (0 = V1) and upgrades it.
  static bool read_layout(std::size_t index, const Value& body, Current& out, Ctx& ctx) {
    bool ok = false;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((index == I ? (ok = [&] {
         L<I> layout{};
         if (!Codec<L<I>>::read(body, layout, ctx)) return false;
         out = upgrade_from<I>(std::move(layout));
         return true;
       }(), true) : false) || ...);
    }(std::make_index_sequence<N>());
    return ok;
  }

  static void write(const V& v, std::string& out) {
    std::string body;
    Codec<Current>::write(v.value, body);
    const std::string& tag = names().ascending[N - 1];
    if constexpr (F::kScheme == VersionScheme::KeyedLookup || F::kScheme == VersionScheme::KeyedWithFallback) {
      out += "{\"" + tag + "\":" + body + "}";
    } else {
      out += "{\"struct_version\":\"" + tag + "\"";
      if (body.size() > 2) { out += ','; out.append(body, 1, std::string::npos); }
      else out += '}';
    }
  }

  static bool read_tagged(const Value& v, Current& out, Ctx& ctx) {
    const auto& nm = names();
    auto version_of = [&](const Value& tag, std::size_t& index) {
      if (tag.kind == Kind::String) {
        for (std::size_t k = 0; k < N; ++k)
          if (nm.newest_first[k] == tag.s) { index = N - 1 - k; return true; }
        return ctx.unknown_variant(tag.s, nm.newest_first_view.data(), N, tag);
      }
      if (tag.kind == Kind::U64) {
        if (tag.u >= N) return ctx.invalid_value(tag, "variant index 0 <= i < " + std::to_string(N));
        index = N - 1 - tag.u;
        return true;
      }
      return ctx.invalid_type(tag, "variant identifier");
    };
    std::size_t index = 0;
    if (v.kind == Kind::Object) {
      const Value* tag = nullptr;
      Value body = Value::object();
      body.begin = v.begin;
      body.end = v.end;
      for (const Member& m : v.members) {
        if (m.key_is_text() && m.key == kTag) {
          if (tag) return ctx.duplicate_field(kTag, m);
          tag = &m.value;
        } else {
          body.members.push_back(m);
        }
      }
      if (!tag) return ctx.missing_field(kTag, v);
      if (!version_of(*tag, index)) return false;
      return read_layout(index, body, out, ctx);
    }
    if (v.kind == Kind::Array) {
      if (v.items.empty()) return ctx.missing_field(kTag, v);
      if (!version_of(v.items[0], index)) return false;
      Value body = Value::array();
      body.begin = v.begin;
      body.end = v.end;
      body.items.assign(v.items.begin() + 1, v.items.end());
      return read_layout(index, body, out, ctx);
    }
    return ctx.invalid_type(v, "internally tagged enum VersionedE");
  }

  static bool read(const Value& v, V& out, Ctx& ctx) {
    if (!read_stored(v, out.value, ctx)) return false;
    if constexpr (requires(Current& c) { F::post_read(c); }) F::post_read(out.value);
    return true;
  }

  // The single-key map {"Vn": layout}; the key must name a version.
  static bool read_keyed(const Value& v, Current& out, Ctx& ctx) {
    const auto& nm = names();
    std::size_t k = 0;
    const Value* body = nullptr;
    if (!read_variant(v, nm.newest_first_view.data(), N, k, body, ctx)) return false;
    if (!body) return ctx.invalid_type(v, "newtype variant");
    return read_layout(N - 1 - k, *body, out, ctx);
  }

  static bool read_stored(const Value& v, Current& out, Ctx& ctx) {
    if constexpr (F::kScheme == VersionScheme::KeyedLookup) {
      // Read as a generic JSON value: a member named twice keeps its later value.
      Value tree = v;
      to_value_tree(tree);
      if (tree.kind == Kind::Object) {
        for (std::size_t k = 0; k < N; ++k)
          if (const Value* body = tree.find(names().ascending[k])) return read_layout(k, *body, out, ctx);
      }
      return read_layout(0, tree, out, ctx);
    } else {
      bool ok;
      if constexpr (F::kScheme == VersionScheme::KeyedWithFallback) {
        Ctx attempt(ctx.policy);
        ok = read_keyed(v, out, attempt);
      } else if constexpr (F::kScheme == VersionScheme::TaggedWithFallback) {
        Ctx attempt(ctx.policy);
        ok = read_tagged(v, out, attempt);
      } else {
        return read_tagged(v, out, ctx);
      }
      if (ok) return true;
      for (std::size_t k = N; k-- > 0;) {
        Ctx attempt(ctx.policy);
        if (read_layout(k, v, out, attempt)) return true;
      }
      return ctx.fail("data did not match any variant of untagged enum VersionedE", v.end);
    }
  }

  static Value schema(SchemaGenerator& g) {
    if constexpr (F::kScheme == VersionScheme::Tagged || F::kScheme == VersionScheme::TaggedWithFallback) {
      return Codec<Current>::schema(g);
    } else {
      Value any = Value::array();
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        (([&] {
           Value alt = type_schema("object");
           Value req = Value::array();
           req.push(Value::string(names().ascending[I]));
           alt.set("required", std::move(req));
           Value props = Value::object();
           props.set(names().ascending[I], g.subschema_for<L<I>>());
           alt.set("properties", std::move(props));
           any.push(std::move(alt));
         }()),
         ...);
      }(std::make_index_sequence<N>());
      Value s = Value::object();
      s.set("anyOf", std::move(any));
      return s;
    }
  }

  // The wrapper has no declaration of its own: it is its current record.
  static sigma::SigmaTypeDecl sigma_decl() { return Codec<Current>::sigma_decl(); }
  static void sigma_extend(sigma::SigmaSchema& s) { Codec<Current>::sigma_extend(s); }
  static sigma::RuntimeValue lens(const V& v, sigma::OffsetPath p) { return Codec<Current>::lens(v.value, p); }
  static void feed(const V& v, Hasher& h) { h.unit(N - 1); Codec<Current>::feed(v.value, h); }
  static bool eq(const V& a, const V& b) { return Codec<Current>::eq(a.value, b.value); }
  static std::size_t children(const V& v, SizeCtx& c) { return Codec<Current>::children(v.value, c); }
  static void debug(const V& v, std::string& out) {
    out += names().ascending[N - 1] + "(";
    Codec<Current>::debug(v.value, out);
    out += ")";
  }
  static bool empty(const V&) { return false; }
};

}  // namespace detail

template <class F>
void Codec<Versioned<F>>::write(const Versioned<F>& v, std::string& out) {
  detail::VersionedCodec<F>::write(v, out);
}
template <class F>
bool Codec<Versioned<F>>::read(const Value& v, Versioned<F>& out, Ctx& ctx) {
  return detail::VersionedCodec<F>::read(v, out, ctx);
}
template <class F>
Value Codec<Versioned<F>>::schema(SchemaGenerator& g) {
  return detail::VersionedCodec<F>::schema(g);
}
template <class F>
void Codec<Versioned<F>>::sigma_extend(sigma::SigmaSchema& s) {
  detail::VersionedCodec<F>::sigma_extend(s);
}
template <class F>
sigma::RuntimeValue Codec<Versioned<F>>::lens(const Versioned<F>& v, sigma::OffsetPath p) {
  return detail::VersionedCodec<F>::lens(v, p);
}
template <class F>
void Codec<Versioned<F>>::feed(const Versioned<F>& v, Hasher& h) {
  detail::VersionedCodec<F>::feed(v, h);
}
template <class F>
bool Codec<Versioned<F>>::eq(const Versioned<F>& a, const Versioned<F>& b) {
  return detail::VersionedCodec<F>::eq(a, b);
}
template <class F>
std::size_t Codec<Versioned<F>>::children(const Versioned<F>& v, SizeCtx& c) {
  return detail::VersionedCodec<F>::children(v, c);
}
template <class F>
void Codec<Versioned<F>>::debug(const Versioned<F>& v, std::string& out) {
  detail::VersionedCodec<F>::debug(v, out);
}

}  // namespace zoral::serde
