// The debug-text and JSON facets of a boxed message: those of the record it holds.
#include "protos/debug_text.h"
#include "protos/json_form.h"
#include "protos/type_registry.h"

namespace zoral::protos {

void MessageSerde::write_debug(std::string& out, const DebugOptions& options) const {
  protos::write_debug(*message_, out, options);
}

void MessageSerde::write_json(std::string& out) const { protos::write_json(*message_, out); }

}  // namespace zoral::protos
