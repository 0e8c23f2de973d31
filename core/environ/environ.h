// environ.h — turns a process's raw environment block (NUL-separated
// "name=value" entries) into name/value pairs and the record signatures query.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/serde/collections.h"

namespace zoral::utils::environ {

// Decodes `bytes` (a byte-order mark picks the encoding; otherwise UTF-8 when
// `use_utf8`, else UTF-16 little-endian) and splits it into pairs in block
// order, names lower-cased. None when the bytes are not valid text (logged);
// entries without "=" are skipped and logged; an empty entry ends the block.
std::optional<std::vector<std::pair<std::string, std::string>>> convert_bytes_to_environment_map(
    std::string_view bytes, bool use_utf8);

// The environment of a process: lower-cased variable name to value.
struct ProcessEnvironment {
  std::unordered_map<std::string, std::string> map;

  // Later pairs win over earlier ones with the same name.
  static ProcessEnvironment from_pairs(std::vector<std::pair<std::string, std::string>> pairs);
  const std::string* get(std::string_view name) const;
};

}  // namespace zoral::utils::environ

namespace zoral::serde {

// Written as the bare map; read back with names as stored.
template <>
struct Codec<utils::environ::ProcessEnvironment> {
  using E = utils::environ::ProcessEnvironment;
  using M = std::unordered_map<std::string, std::string>;
  static constexpr std::string_view kName = "ProcessEnvironment";
  static constexpr bool kReferenceable = true;
  static void write(const E& e, std::string& out) { Codec<M>::write(e.map, out); }
  static bool read(const Value& v, E& out, Ctx& ctx) { return Codec<M>::read(v, out.map, ctx); }
  static Value schema(SchemaGenerator& g) { return Codec<M>::schema(g); }
  static sigma::SigmaTypeDecl sigma_decl() { return Codec<M>::sigma_decl(); }
  static void sigma_extend(sigma::SigmaSchema& s) { Codec<M>::sigma_extend(s); }
  static sigma::RuntimeValue lens(const E&, sigma::OffsetPath) { return sigma::RuntimeValue::missing(); }
  static void feed(const E& e, Hasher& h) { Codec<M>::feed(e.map, h); }
  static bool eq(const E& a, const E& b) { return a.map == b.map; }
  static std::size_t children(const E& e, SizeCtx& c) { return Codec<M>::children(e.map, c); }
  static void debug(const E& e, std::string& out) { out += "ProcessEnvironment { map: "; Codec<M>::debug(e.map, out); out += " }"; }
  static bool empty(const E& e) { return e.map.empty(); }
};

}  // namespace zoral::serde
