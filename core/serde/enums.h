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

// Its entry points are defined in enums_impl.h and instantiated once, in the
// .cc of the enum's owner (see record.h).
template <class Tag, class... Cases>
struct Codec<Tagged<Tag, Cases...>> {
  using E = Tagged<Tag, Cases...>;
  static constexpr bool kReferenceable = true;
  static constexpr std::string_view kName = Tag::kName;
  // A generic enum names its definition after its type parameters.
  static std::string name() {
    if constexpr (requires { Tag::schema_name(); }) return Tag::schema_name();
    else return std::string(Tag::kName);
  }

  static void write(const E& e, std::string& out);
  static bool read(const Value& v, E& out, Ctx& ctx);
  static Value schema(SchemaGenerator& g);
  static sigma::SigmaTypeDecl sigma_decl() { return {std::string(Tag::kNamespace), std::string(Tag::kName), true}; }
  static sigma::SigmaFields export_fields();
  static void sigma_extend(sigma::SigmaSchema& s);
  static sigma::RuntimeValue lens(const E& e, sigma::OffsetPath p);
  static void feed(const E& e, Hasher& h);
  static bool eq(const E& a, const E& b);
  static std::size_t children(const E& e, SizeCtx& c);
  static void debug(const E& e, std::string& out);
  static bool empty(const E&) { return false; }
};

}  // namespace zoral::serde
