// enums.h — enums of the engine's records.
//
// A plain C++ enum gets its forms from an EnumTraits specialization, declared
// right after the enum:
//   template <> struct EnumTraits<RecomLevel> {
//     static constexpr std::string_view kName = "RecomLevel", kNamespace = "zoral::types";
//     static constexpr std::string_view kVariants[] = {"low", "medium", "high"};  // written names
//     static constexpr std::string_view kDescription = "Recommendation Level";   // optional
//     static constexpr std::string_view kDebugNames[] = {"Low", ...};  // optional: debug text, else kVariants
//     static constexpr std::uint64_t kCodes[] = {...};  // optional: written as the number instead;
//                                                      // the enum's own values are then the codes
//     static constexpr std::string_view kSchemaNames[] = {...};  // optional: names the schema lists
//   };
// Without kCodes the enum's values are the positions 0..N-1.
// An enum whose variants carry values is a Tagged<Tag, Cases...>, each case a
// Unit<"Name"> or a Case<"Name", Body> (a struct variant's body is a record
// declared with variant_of). Tag gives kName and kNamespace, optionally
// kDescription and kTagKey (internally tagged by that key, as "kind").
#pragma once

#include <type_traits>
#include <variant>

#include "core/serde/record.h"

namespace zoral::serde {

template <std::size_t N>
struct Lit {
  char s[N]{};
  constexpr Lit(const char (&v)[N]) { for (std::size_t k = 0; k < N; ++k) s[k] = v[k]; }
  constexpr std::string_view view() const { return {s, N - 1}; }
};

// "ProcessCreated" -> "process_created"
std::string snake_case(std::string_view name);
// "invalid value: 7, expected one of: 0, 1, 2"
bool unknown_code(std::uint64_t n, const std::uint64_t* codes, std::size_t count, const Value& at, Ctx& ctx);

template <class E>
struct EnumTraits;

template <class E>
concept TraitedEnum = std::is_enum_v<E> && requires { EnumTraits<E>::kVariants; };

template <class E>
struct Codec<E, std::enable_if_t<TraitedEnum<E>>> {
  using Tr = EnumTraits<E>;
  static constexpr std::size_t N = std::size(Tr::kVariants);
  static constexpr bool kNumeric = requires { Tr::kCodes; };
  static constexpr bool kReferenceable = true;
  static constexpr std::string_view kName = Tr::kName;

  static constexpr std::size_t index(E e) {
    if constexpr (kNumeric) {
      static_assert(std::size(Tr::kCodes) == N, "one code per variant");
      for (std::size_t k = 0; k < N; ++k)
        if (static_cast<std::int64_t>(Tr::kCodes[k]) == static_cast<std::int64_t>(e)) return k;
      return 0;  // only a value cast from outside the enum gets here
    } else {
      return static_cast<std::size_t>(e) < N ? static_cast<std::size_t>(e) : 0;
    }
  }
  static constexpr E at(std::size_t k) {
    if constexpr (kNumeric) return static_cast<E>(Tr::kCodes[k]);
    else return static_cast<E>(k);
  }

  static void write(E e, std::string& out) {
    if constexpr (!kNumeric) write_string(out, Tr::kVariants[index(e)]);
    else if constexpr (std::is_signed_v<std::remove_cvref_t<decltype(Tr::kCodes[0])>>) write_i64(out, Tr::kCodes[index(e)]);
    else write_u64(out, Tr::kCodes[index(e)]);
  }
  static bool read(const Value& v, E& out, Ctx& ctx) {
    if constexpr (kNumeric) {
      using C = std::remove_cvref_t<decltype(Tr::kCodes[0])>;
      std::uint64_t list[N];
      for (std::size_t k = 0; k < N; ++k) list[k] = static_cast<std::uint64_t>(Tr::kCodes[k]);
      if constexpr (std::is_signed_v<C>) {
        std::int64_t n = 0;
        if (!read_i64(v, n, ctx, "i64", std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max())) return false;
        for (std::size_t k = 0; k < N; ++k)
          if (Tr::kCodes[k] == n) { out = at(k); return true; }
        return ctx.invalid_value(v, "one of the codes of " + std::string(Tr::kName));
      } else {
        std::uint64_t n = 0;
        if constexpr (requires { Tr::kCodeWidth; }) {
          if (!read_u64(v, n, ctx, Tr::kCodeWidth, Tr::kCodeMax)) return false;
        } else {
          if (!read_u64(v, n, ctx)) return false;
        }
        for (std::size_t k = 0; k < N; ++k)
          if (list[k] == n) { out = at(k); return true; }
        return unknown_code(n, list, N, v, ctx);
      }
    } else {
      std::size_t k = 0;
      const Value* body = nullptr;
      if (!read_variant(v, Tr::kVariants, N, k, body, ctx)) return false;
      if (!read_unit_body(body, ctx)) return false;
      out = at(k);
      return true;
    }
  }
  static Value schema(SchemaGenerator&) {
    Value s = Value::object();
    if constexpr (requires { Tr::kDescription; }) s.set("description", Value::string(std::string(Tr::kDescription)));
    if constexpr (requires { Tr::kSchemaNames; }) {
      Value names = Value::array();
      for (std::string_view n : Tr::kSchemaNames) names.push(Value::string(std::string(n)));
      s.set("enum", std::move(names));
    } else if constexpr (kNumeric) {
      s.set("type", Value::string("integer"));
      s.set("format", Value::string("uint64"));
      s.set("minimum", Value::number(0.0));
    } else {
      Value names = Value::array();
      for (std::string_view n : Tr::kVariants) names.push(Value::string(std::string(n)));
      s.set("enum", std::move(names));
    }
    return s;
  }
  static sigma::SigmaTypeDecl sigma_decl() { return {std::string(Tr::kNamespace), std::string(Tr::kName), true}; }
  static void sigma_extend(sigma::SigmaSchema& s) { s.insert(sigma_decl(), {}); }
  static sigma::RuntimeValue lens(E, sigma::OffsetPath) { return sigma::RuntimeValue::missing(); }
  static void feed(E e, Hasher& h) { h.unit(index(e)); }
  static bool eq(E a, E b) { return a == b; }
  static std::size_t children(E, SizeCtx&) { return 0; }
  static void debug(E e, std::string& out) {
    if constexpr (requires { Tr::kDebugNames; }) out += Tr::kDebugNames[index(e)];
    else out += Tr::kVariants[index(e)];
  }
  static bool empty(E) { return false; }
};

// ---- enums whose variants carry values ------------------------------------
template <Lit Name>
struct Unit {
  static constexpr std::string_view kVariant = Name.view();
  static constexpr bool kIsUnit = true;
  friend bool operator==(const Unit&, const Unit&) = default;
};

template <Lit Name, class Body>
struct Case {
  static constexpr std::string_view kVariant = Name.view();
  static constexpr bool kIsUnit = false;
  using Type = Body;
  Body value{};
};

template <class Tag, class... Cases>
struct Tagged {
  std::variant<Cases...> v;
  std::size_t index() const { return v.index(); }
};

namespace detail {
template <class T>
constexpr bool is_struct_variant() {
  if constexpr (Described<T>) return T::serde.shape == Shape::StructVariant;
  else return false;
}
}  // namespace detail

template <class Tag, class... Cases>
struct Codec<Tagged<Tag, Cases...>> {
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

}  // namespace zoral::serde
