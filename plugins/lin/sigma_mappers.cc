#include "plugins/lin/sigma_mappers.h"

#include "plugins/lin/mappings.h"
#include "plugins/lin/signature_tables.h"

namespace zoral::plugins::lin {

const SigmaMappers& SIGMA_MAPPERS() {
  static const SigmaMappers* mappers = [] {
    auto* out = new SigmaMappers();
    PlatformMappers& lin = out->platforms[SigmaMappers::kLinux];
    lin.proto_categories = mappings::CATEGORY_TO_PROTOBUF_EVENTS_LIN();
    lin.proto_shortcuts = mappings::SHORTCUTS_PROTOBUF_LIN();
    lin.helpers_first = signature::SIGMA_HELPERS_LOOKUP_LIN().first;
    lin.helpers_second = signature::SIGMA_HELPERS_LOOKUP_LIN().second;
    lin.globals = mappings::GLOBALS_LIN();
    return out;
  }();
  return *mappers;
}

}  // namespace zoral::plugins::lin
