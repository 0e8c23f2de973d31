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

SigmaTypeDecl timestamp_decl() { return {std::string("kelvora::pbtime"), "Timestamp", false}; }
SigmaTypeDecl pb_duration_decl() { return {std::string("kelvora::pbtime"), "Duration", false}; }

SigmaFields well_known_time_fields() {
  SigmaFields out;
  out.emplace(SigmaField{"seconds", 0, false}, primitive_decl("i64"));
  out.emplace(SigmaField{"nanos", 1, false}, primitive_decl("i32"));
  return out;
}

void extend_with_well_known_time(SigmaSchema& schema, SigmaTypeDecl decl) {
  if (!schema.insert(std::move(decl), well_known_time_fields())) return;
  extend_with_leaf(schema, primitive_decl("i64"));
  extend_with_leaf(schema, primitive_decl("i32"));
}

const EventSchemas& init_event_schemas(EventSchemas (*build)()) {
  // A function-local static: other first callers wait until it is built.
  static const EventSchemas tables = build();
  return tables;
}

}  // namespace zoral::sigma
