// versioned.h — records kept in several layouts over time. A family lists its
// layouts (oldest first, the current one last), one upgrade per step and its
// storage scheme; Versioned<Family> reads every stored layout and holds the
// current one.
//
//   struct ThingFamily {
//     using Layouts = std::tuple<ThingV1, ThingV2, Thing>;
//     static constexpr VersionScheme kScheme = VersionScheme::Tagged;
//     static constexpr std::string_view kName = "ThingEnum";
//     static ThingV2 upgrade(ThingV1&&);
//     static Thing upgrade(ThingV2&&);
//     static void post_read(Thing&);  // optional: rebuilds derived data after reading
//   };
#pragma once

#include <tuple>

#include "core/serde/record.h"

namespace zoral::serde {

enum class VersionScheme : std::uint8_t {
  Tagged,              // {"struct_version":"Vn", ...layout keys}
  TaggedWithFallback,  // the same; any failure then tries each bare layout, newest first
  KeyedLookup,         // {"Vn": layout}; names looked up from V1 up; a bare value is V1;
                       // repeated members keep their later value
  KeyedWithFallback,   // {"Vn": layout} as a single-key map; any failure then tries each bare layout, newest first
};

template <class F>
struct Versioned {
  using Layouts = typename F::Layouts;
  static constexpr std::size_t kCount = std::tuple_size_v<Layouts>;
  using Current = std::tuple_element_t<kCount - 1, Layouts>;
  Current value{};
};

// Its entry points are defined in versioned_impl.h and instantiated once, in
// the .cc of the family's owner (see record.h).
template <class F>
struct Codec<Versioned<F>> {
  using V = Versioned<F>;
  using Current = typename V::Current;
  static constexpr bool kReferenceable = true;
  static constexpr std::string_view kName = F::kName;

  static void write(const V& v, std::string& out);
  static bool read(const Value& v, V& out, Ctx& ctx);
  static Value schema(SchemaGenerator& g);
  // The wrapper has no declaration of its own: it is its current record.
  static sigma::SigmaTypeDecl sigma_decl() { return Codec<Current>::sigma_decl(); }
  static void sigma_extend(sigma::SigmaSchema& s);
  static sigma::RuntimeValue lens(const V& v, sigma::OffsetPath p);
  static void feed(const V& v, Hasher& h);
  static bool eq(const V& a, const V& b);
  static std::size_t children(const V& v, SizeCtx& c);
  static void debug(const V& v, std::string& out);
  static bool empty(const V&) { return false; }
};

}  // namespace zoral::serde
