// enums_impl.h — the definitions of the codec of an enum whose variants carry
// values. Included only by the .cc that instantiates one
// (`template struct zoral::serde::Codec<Enum>;`), and by tests.
#pragma once

#include "core/serde/enums.h"
#include "core/serde/record_impl.h"

namespace zoral::serde {

namespace detail {

template <class Tag, class... Cases>
struct TaggedCodec {
  using E = Tagged<Tag, Cases...>;
  static constexpr std::size_t N = sizeof...(Cases);
  template <std::size_t I>
  using C = std::variant_alternative_t<I, std::variant<Cases...>>;
  static constexpr std::string_view kNames[] = {Cases::kVariant...};
  static constexpr bool kInternal = requires { Tag::kTagKey; };
  static constexpr bool kReferenceable = true;
  static constexpr std::string_view kName = Tag::kName;
  // A generic enum names its definition after its type parameters.
  static std::string name() {
    if constexpr (requires { Tag::schema_name(); }) return Tag::schema_name();
    else return std::string(Tag::kName);
  }

  template <std::size_t I>
  static bool is(const E& e) { return e.v.index() == I; }

  // Calls fn(integral_constant<I>) for the case the value holds.
  template <class Fn>
  static void visit(std::size_t index, Fn&& fn) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((index == I ? (fn(std::integral_constant<std::size_t, I>{}), true) : false) || ...);
    }(std::make_index_sequence<N>());
  }

  static void write(const E& e, std::string& out) {
    visit(e.v.index(), [&](auto i) {
      using Cs = C<i>;
      if constexpr (kInternal) {
        out += '{';
        write_string(out, Tag::kTagKey);
        out += ':';
        write_string(out, Cs::kVariant);
        if constexpr (!Cs::kIsUnit) {
          std::string body;
          Codec<typename Cs::Type>::write(std::get<i>(e.v).value, body);
          if (body.size() > 2) { out += ','; out.append(body, 1, body.size() - 2); }
        }
        out += '}';
      } else if constexpr (Cs::kIsUnit) {
        write_string(out, Cs::kVariant);
      } else {
        out += '{';
        write_string(out, Cs::kVariant);
        out += ':';
        Codec<typename Cs::Type>::write(std::get<i>(e.v).value, out);
        out += '}';
      }
    });
  }

  static bool read_case(std::size_t index, const Value* body, const Value& whole, E& out, Ctx& ctx) {
    bool ok = false;
    visit(index, [&](auto i) {
      using Cs = C<i>;
      if constexpr (Cs::kIsUnit) {
        ok = read_unit_body(body, ctx);
        if (ok) out.v.template emplace<i>();
      } else {
        using T = typename Cs::Type;
        if (!body) {
          ok = ctx.bare_variant(whole, detail::is_struct_variant<T>() ? "struct variant" : "newtype variant");
          return;
        }
        T value{};
        ok = Codec<T>::read(*body, value, ctx);
        if (ok) out.v.template emplace<i>(Cs{std::move(value)});
      }
    });
    return ok;
  }

  static bool read(const Value& v, E& out, Ctx& ctx) {
    if constexpr (kInternal) {
      return read_internal(v, out, ctx);
    } else {
      std::size_t index = 0;
      const Value* body = nullptr;
      if (!read_variant(v, kNames, N, index, body, ctx)) return false;
      return read_case(index, body, v, out, ctx);
    }
  }

  static bool read_internal(const Value& v, E& out, Ctx& ctx) {
    auto variant_of = [&](const Value& tag, std::size_t& index) {
      if (tag.kind == Kind::String) {
        for (std::size_t k = 0; k < N; ++k)
          if (kNames[k] == tag.s) { index = k; return true; }
        return ctx.unknown_variant(tag.s, kNames, N, tag);
      }
      if (tag.kind == Kind::U64) {
        if (tag.u >= N) return ctx.invalid_value(tag, "variant index 0 <= i < " + std::to_string(N));
        index = tag.u;
        return true;
      }
      return ctx.invalid_type(tag, "variant identifier");
    };
    std::size_t index = 0;
    Value body;
    if (v.kind == Kind::Object) {
      const Value* tag = nullptr;
      body = Value::object();
      for (const Member& m : v.members) {
        if (m.key_is_text() && m.key == Tag::kTagKey) {
          if (tag) return ctx.duplicate_field(Tag::kTagKey, m);
          tag = &m.value;
        } else {
          body.members.push_back(m);
        }
      }
      if (!tag) return ctx.missing_field(Tag::kTagKey, v);
      if (!variant_of(*tag, index)) return false;
    } else if (v.kind == Kind::Array) {
      if (v.items.empty()) return ctx.missing_field(Tag::kTagKey, v);
      if (!variant_of(v.items[0], index)) return false;
      body = Value::array();
      body.items.assign(v.items.begin() + 1, v.items.end());
    } else {
      return ctx.invalid_type(v, "internally tagged enum " + std::string(Tag::kName));
    }
    body.begin = v.begin;
    body.end = v.end;
    return read_case(index, &body, v, out, ctx);
  }

  static Value schema(SchemaGenerator& g) {
    Value any = Value::array();
    Value units = Value::array();
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (([&] {
         using Cs = C<I>;
         if constexpr (kInternal) {
           Value alt;
           if constexpr (Cs::kIsUnit) alt = type_schema("object");
           else alt = body_schema<typename Cs::Type>(g);
           Value tag = type_schema("string");
           Value only = Value::array();
           only.push(Value::string(std::string(Cs::kVariant)));
           tag.set("enum", std::move(only));
           Value* props = const_cast<Value*>(alt.find("properties"));
           if (!props) props = &alt.set("properties", Value::object());
           props->set(std::string(Tag::kTagKey), std::move(tag));
           Value* req = const_cast<Value*>(alt.find("required"));
           if (!req) req = &alt.set("required", Value::array());
           req->push(Value::string(std::string(Tag::kTagKey)));
           order_schema(alt);
           any.push(std::move(alt));
         } else if constexpr (Cs::kIsUnit) {
           units.push(Value::string(std::string(Cs::kVariant)));
         } else {
           Value alt = type_schema("object");
           Value req = Value::array();
           req.push(Value::string(std::string(Cs::kVariant)));
           alt.set("required", std::move(req));
           Value props = Value::object();
           props.set(std::string(Cs::kVariant), body_schema<typename Cs::Type>(g));
           alt.set("properties", std::move(props));
           any.push(std::move(alt));
         }
       }()),
       ...);
    }(std::make_index_sequence<N>());
    Value s = Value::object();
    if constexpr (requires { Tag::kDescription; }) s.set("description", Value::string(std::string(Tag::kDescription)));
    if (any.items.empty()) {
      s.set("enum", std::move(units));
      return s;
    }
    if (!units.items.empty()) {
      Value first = Value::object();
      first.set("enum", std::move(units));
      any.items.insert(any.items.begin(), std::move(first));
    }
    s.set("anyOf", std::move(any));
    return s;
  }
  // A struct variant's fields belong to the enum: inline, not a definition;
  // so do the bodies of an enum whose Tag asks for it (kInlineBodies).
  template <class T>
  static Value body_schema(SchemaGenerator& g) {
    if constexpr (detail::is_struct_variant<T>() || requires { Tag::kInlineBodies; }) return Codec<T>::schema(g);
    else return g.subschema_for<T>();
  }

  static sigma::SigmaTypeDecl sigma_decl() { return {std::string(Tag::kNamespace), std::string(Tag::kName), true}; }
  static sigma::SigmaFields export_fields() {
    sigma::SigmaFields out;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (([&] {
         if constexpr (!C<I>::kIsUnit)
           out.emplace(sigma::SigmaField{snake_case(C<I>::kVariant), I, false}, Codec<typename C<I>::Type>::sigma_decl());
       }()),
       ...);
    }(std::make_index_sequence<N>());
    return out;
  }
  static void sigma_extend(sigma::SigmaSchema& s) {
    if (!s.insert(sigma_decl(), export_fields())) return;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (([&] {
         if constexpr (!C<I>::kIsUnit) Codec<typename C<I>::Type>::sigma_extend(s);
       }()),
       ...);
    }(std::make_index_sequence<N>());
  }
  static sigma::RuntimeValue lens(const E& e, sigma::OffsetPath p) {
    if (p.empty() || p[0] != e.v.index()) return sigma::RuntimeValue::missing();
    sigma::RuntimeValue out = sigma::RuntimeValue::missing();
    visit(e.v.index(), [&](auto i) {
      if constexpr (!C<i>::kIsUnit) out = Codec<typename C<i>::Type>::lens(std::get<i>(e.v).value, p.subspan(1));
    });
    return out;
  }
  static void feed(const E& e, Hasher& h) {
    if constexpr (N > 1) h.unit(e.v.index());
    visit(e.v.index(), [&](auto i) {
      if constexpr (!C<i>::kIsUnit) Codec<typename C<i>::Type>::feed(std::get<i>(e.v).value, h);
    });
  }
  static bool eq(const E& a, const E& b) {
    if (a.v.index() != b.v.index()) return false;
    bool same = true;
    visit(a.v.index(), [&](auto i) {
      if constexpr (!C<i>::kIsUnit) same = Codec<typename C<i>::Type>::eq(std::get<i>(a.v).value, std::get<i>(b.v).value);
    });
    return same;
  }
  static std::size_t children(const E& e, SizeCtx& c) {
    std::size_t n = 0;
    visit(e.v.index(), [&](auto i) {
      if constexpr (!C<i>::kIsUnit) n = Codec<typename C<i>::Type>::children(std::get<i>(e.v).value, c);
    });
    return n;
  }
  static void debug(const E& e, std::string& out) {
    visit(e.v.index(), [&](auto i) {
      using Cs = C<i>;
      if constexpr (Cs::kIsUnit) {
        out += Cs::kVariant;
      } else if constexpr (detail::is_struct_variant<typename Cs::Type>()) {
        Codec<typename Cs::Type>::debug(std::get<i>(e.v).value, out);
      } else {
        out += Cs::kVariant;
        out += '(';
        Codec<typename Cs::Type>::debug(std::get<i>(e.v).value, out);
        out += ')';
      }
    });
  }
  static bool empty(const E&) { return false; }
};

}  // namespace detail

template <class Tag, class... Cases>
void Codec<Tagged<Tag, Cases...>>::write(const Tagged<Tag, Cases...>& e, std::string& out) {
  detail::TaggedCodec<Tag, Cases...>::write(e, out);
}
template <class Tag, class... Cases>
bool Codec<Tagged<Tag, Cases...>>::read(const Value& v, Tagged<Tag, Cases...>& out, Ctx& ctx) {
  return detail::TaggedCodec<Tag, Cases...>::read(v, out, ctx);
}
template <class Tag, class... Cases>
Value Codec<Tagged<Tag, Cases...>>::schema(SchemaGenerator& g) {
  return detail::TaggedCodec<Tag, Cases...>::schema(g);
}
template <class Tag, class... Cases>
sigma::SigmaFields Codec<Tagged<Tag, Cases...>>::export_fields() {
  return detail::TaggedCodec<Tag, Cases...>::export_fields();
}
template <class Tag, class... Cases>
void Codec<Tagged<Tag, Cases...>>::sigma_extend(sigma::SigmaSchema& s) {
  detail::TaggedCodec<Tag, Cases...>::sigma_extend(s);
}
template <class Tag, class... Cases>
sigma::RuntimeValue Codec<Tagged<Tag, Cases...>>::lens(const Tagged<Tag, Cases...>& e, sigma::OffsetPath p) {
  return detail::TaggedCodec<Tag, Cases...>::lens(e, p);
}
template <class Tag, class... Cases>
void Codec<Tagged<Tag, Cases...>>::feed(const Tagged<Tag, Cases...>& e, Hasher& h) {
  detail::TaggedCodec<Tag, Cases...>::feed(e, h);
}
template <class Tag, class... Cases>
bool Codec<Tagged<Tag, Cases...>>::eq(const Tagged<Tag, Cases...>& a, const Tagged<Tag, Cases...>& b) {
  return detail::TaggedCodec<Tag, Cases...>::eq(a, b);
}
template <class Tag, class... Cases>
std::size_t Codec<Tagged<Tag, Cases...>>::children(const Tagged<Tag, Cases...>& e, SizeCtx& c) {
  return detail::TaggedCodec<Tag, Cases...>::children(e, c);
}
template <class Tag, class... Cases>
void Codec<Tagged<Tag, Cases...>>::debug(const Tagged<Tag, Cases...>& e, std::string& out) {
  detail::TaggedCodec<Tag, Cases...>::debug(e, out);
}

}  // namespace zoral::serde
