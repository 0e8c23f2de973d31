#include "meta-lang/reflect/sigma_type.h"

#include <functional>

namespace zoral::sigma {

std::size_t SigmaTypeDeclHash::operator()(const SigmaTypeDecl& d) const noexcept {
  std::size_t h = d.namespace_ ? 0x9e3779b97f4a7c15ull ^ std::hash<std::string>{}(*d.namespace_) : 0;
  return h * 31 + std::hash<std::string>{}(d.type_name);
}

SigmaTypeDecl primitive_decl(std::string_view type_name) { return {std::nullopt, std::string(type_name), false}; }
SigmaTypeDecl list_decl() { return {std::string("std::collections"), "Vec", false}; }
SigmaTypeDecl set_decl() { return {std::string("std::collections"), "HashSet", false}; }

void extend_with_leaf(SigmaSchema& schema, SigmaTypeDecl decl) { schema.insert(std::move(decl), {}); }

}  // namespace zoral::sigma
