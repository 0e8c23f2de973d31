// config.cc — typed reading of the engine link's settings.
#include "edr/plugins/zoral/config.h"

#include <fmt/format.h>

#include <limits>

namespace travik::zoral {
namespace {

using json = nlohmann::json;

const char* KindOf(const json& v) {
  switch (v.type()) {
    case json::value_t::string: return "text";
    case json::value_t::boolean: return "boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer";
    case json::value_t::number_float: return "number";
    case json::value_t::array: return "list";
    case json::value_t::object: return "mapping";
    default: return "null";
  }
}

Error WrongType(const std::string& path, const char* want, const json& got) {
  return Error(fmt::format("decoding zoral config: key {}: expected {}, got {} {}", path, want, KindOf(got),
                           got.dump()));
}

// The value at `key`, or null when absent.
const json* Find(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}

Result<void> ReadText(const json& obj, const char* key, std::string& out) {
  const json* v = Find(obj, key);
  if (!v) return Ok();
  if (!v->is_string()) return WrongType(key, "text", *v);
  out = v->get<std::string>();
  return Ok();
}

Result<uint64_t> ReadUnsigned(const json& v, const std::string& path, uint64_t max) {
  if (v.is_number_unsigned()) {
    const uint64_t n = v.get<uint64_t>();
    if (n <= max) return n;
  } else if (v.is_number_integer() && v.get<int64_t>() >= 0 && static_cast<uint64_t>(v.get<int64_t>()) <= max) {
    return static_cast<uint64_t>(v.get<int64_t>());
  }
  return WrongType(path, max == std::numeric_limits<uint8_t>::max() ? "unsigned 8-bit integer"
                                                                     : "unsigned 64-bit integer",
                   v);
}

}  // namespace

Result<zoralPluginConfig> DecodeZoralPluginConfig(const json& section) {
  zoralPluginConfig c;
  if (section.is_null()) return c;
  if (!section.is_object()) return WrongType("config", "mapping", section);
  if (auto r = ReadText(section, "zoral_path", c.ZoralPath); !r) return r.error();
  if (auto r = ReadText(section, "unix_path", c.UnixPath); !r) return r.error();
  if (auto r = ReadText(section, "configuration", c.ConfigDir); !r) return r.error();
  if (const json* v = Find(section, "run_zoral_on_start")) {
    if (!v->is_boolean()) return WrongType("run_zoral_on_start", "boolean", *v);
    c.RunZoral = v->get<bool>();
  }
  if (const json* v = Find(section, "shutdown_timeout_ms")) {
    auto n = ReadUnsigned(*v, "shutdown_timeout_ms", std::numeric_limits<uint64_t>::max());
    if (!n) return n.error();
    c.ShutdownTimeoutMs = *n;
  }
  const json* resources = Find(section, "resources");
  if (!resources) return c;
  if (!resources->is_object()) return WrongType("resources", "mapping", *resources);
  c.Resources.emplace();
  const json* memory = Find(*resources, "memory");
  if (!memory) return c;
  if (!memory->is_object()) return WrongType("resources.memory", "mapping", *memory);
  auto& m = c.Resources->Memory.emplace();
  if (const json* v = Find(*memory, "min")) {
    auto n = ReadUnsigned(*v, "resources.memory.min", std::numeric_limits<uint64_t>::max());
    if (!n) return n.error();
    m.MinimumBytes = *n;
  }
  if (const json* v = Find(*memory, "dyn")) {
    auto n = ReadUnsigned(*v, "resources.memory.dyn", std::numeric_limits<uint8_t>::max());
    if (!n) return n.error();
    m.DynamicPercents = static_cast<uint8_t>(*n);
  }
  return c;
}

}  // namespace travik::zoral
