// expirable.h — values kept only for a while: Validity (when an entry stops
// being valid) and Expirable (a value with its validity).
#pragma once

#include <cstdint>
#include <string>

#include "core/records/time.h"
#include "core/serde/record.h"

namespace zoral::types {

struct ValidityFinite {
  Duration ttl;
  SystemTime until;
  static constexpr auto serde = ::zoral::serde::record<ValidityFinite>("Finite", "zoral::context::expirable",
      ::zoral::serde::field(&ValidityFinite::ttl, "ttl"), ::zoral::serde::field(&ValidityFinite::until, "until"))
      .variant_of("Validity::Finite");
};

struct Validity {
  std::optional<ValidityFinite> finite;  // absent: Infinite

  static Validity infinite() { return {}; }
  static Validity finite_for(SystemTime reference, Duration ttl);
  // True exactly when `until` lies strictly before `now`.
  bool expired(SystemTime now) const;
};

template <class T>
struct Expirable {
  T value{};
  Validity validity;
  static std::string schema_name() { return "Expirable_for_" + ::zoral::serde::schema_name<T>(); }
  // The validity takes no part in identity.
  static constexpr auto serde = ::zoral::serde::record<Expirable>("Expirable", "zoral::context::expirable",
      ::zoral::serde::field(&Expirable::value, "value").ident(1), ::zoral::serde::field(&Expirable::validity, "validity")).tuple();
};

}  // namespace zoral::types

namespace zoral::serde {

template <>
struct Codec<types::Validity> {
  using V = types::Validity;
  static constexpr std::string_view kName = "Validity";
  static constexpr bool kReferenceable = true;
  static constexpr std::string_view kVariants[] = {"Infinite", "Finite"};
  static void write(const V& v, std::string& out) {
    if (!v.finite) { out += "\"Infinite\""; return; }
    out += "{\"Finite\":";
    Codec<types::ValidityFinite>::write(*v.finite, out);
    out += '}';
  }
  static bool read(const Value& v, V& out, Ctx& ctx);
  static Value schema(SchemaGenerator& g);
  static sigma::SigmaTypeDecl sigma_decl() { return {std::string("zoral::context::expirable"), "Validity", true}; }
  static void sigma_extend(sigma::SigmaSchema& s) { s.insert(sigma_decl(), {}); }
  static sigma::RuntimeValue lens(const V&, sigma::OffsetPath) { return sigma::RuntimeValue::missing(); }
  static void feed(const V& v, Hasher& h) {
    h.unit(v.finite ? 1 : 0);
    if (v.finite) Codec<types::ValidityFinite>::feed(*v.finite, h);
  }
  static bool eq(const V& a, const V& b) {
    return a.finite.has_value() == b.finite.has_value() && (!a.finite || Codec<types::ValidityFinite>::eq(*a.finite, *b.finite));
  }
  // Host-context accounting counts a fixed 32 bytes for every validity.
  static std::size_t children(const V&, SizeCtx&) { return 32; }
  static void debug(const V& v, std::string& out) {
    if (!v.finite) { out += "Infinite"; return; }
    Codec<types::ValidityFinite>::debug(*v.finite, out);
  }
  static bool empty(const V&) { return false; }
};

}  // namespace zoral::serde

// Compiled once, in expirable.cc.
namespace zoral::serde {
extern template struct Codec<types::ValidityFinite>;
extern template struct Codec<types::Expirable<std::string>>;
extern template struct Codec<types::Expirable<std::optional<std::string>>>;
extern template struct Codec<types::Expirable<std::uint64_t>>;
extern template struct Codec<types::Expirable<bool>>;
}  // namespace zoral::serde
