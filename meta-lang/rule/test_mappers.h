// test_mappers.h — field mappers for tests: the engine's Linux tables (or others) with a
// resolver that knows a few fields and can be told which events and paths do not exist.
#pragma once

#include <map>
#include <set>
#include <string>

#include "meta-lang/rule/field_mappers.h"

namespace zoral::sigma::testing {

class FakeResolver : public FieldResolver {
 public:
  std::set<std::string> missing_events;
  std::set<std::string> bad_paths;  // dotted
  std::map<std::string, SigmaTypeDecl> field_types{
      {"image", primitive_decl("String")},
      {"command_line", primitive_decl("String")},
      {"pid", primitive_decl("u32")},
      {"destination_port", primitive_decl("u16")},
      {"target", {std::string("protos::endpoint::linux"), "ProcessExec", false}},
  };

  bool event_exists(EventFamily, std::string_view name) const override {
    return !missing_events.count(std::string(name));
  }
  SigmaResult<std::vector<ResolvedStep>> resolve_nested_field(const plugins::lin::SigmaMappers&, PlatformType,
                                                              const EventRef& event,
                                                              std::string_view field) const override {
    auto it = field_types.find(std::string(field));
    if (it == field_types.end()) {
      return SigmaError::from("resolve error for event '" + event.name + "': field path '" + std::string(field) +
                              "' doesn't exist");
    }
    return std::vector<ResolvedStep>{{std::string(field), 0, it->second}};
  }
  SigmaResult<std::vector<ResolvedStep>> resolve_field_path(PlatformType, const EventRef& event,
                                                            const std::vector<std::string>& path) const override {
    std::string joined;
    for (const std::string& p : path) joined += (joined.empty() ? "" : ".") + p;
    if (bad_paths.count(joined)) {
      return SigmaError::from("resolve error for event '" + event.name + "': field path '" + joined + "' doesn't exist");
    }
    return std::vector<ResolvedStep>{};
  }
};

// The engine's mappers with the fake resolver.
struct EngineMappers {
  FakeResolver resolver;
  FieldMappers mappers{plugins::lin::SIGMA_MAPPERS(), resolver};
};

}  // namespace zoral::sigma::testing
