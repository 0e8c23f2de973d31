// Fuzz entry for the query grammar and compiler, usable by libFuzzer as it is and by the
// bounded driver that the tests run: any input must parse or fail, compile or fail, and a
// compiled filter must test a value, without crashing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/lucene/compile.h"
#include "core/lucene/dyn_value.h"
#include "core/lucene/grammar.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zoral::lucene;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = parse_query(text);
  if (auto* e = std::get_if<ParseError>(&parsed)) (void)format_parse_error(text, *e);
  CompiledFilter compiled = compile_filter(text);
  if (auto* filter = std::get_if<std::unique_ptr<ComplexCexpr>>(&compiled)) {
    static const DynValue value(nlohmann::json::parse(
        R"({"a":"x","f":{"g":["h", 1, -2, 2.5, true, null]},"process":{"name":"bash","pid":7},"t":"Té?t*"})"));
    (void)(*filter)->exec(value);
    (void)(*filter)->debug();
  }
  return 0;
}
