#include <sstream>

#include <toml++/toml.h>

#include "core/settings/parse.h"

namespace zoral::settings {
namespace {

Value from_node(const toml::node& node) {
  if (const auto* t = node.as_table()) {
    Table out;
    for (const auto& [k, v] : *t) out.emplace_back(std::string(k.str()), from_node(v));
    return out;
  }
  if (const auto* a = node.as_array()) {
    Array out;
    for (const auto& v : *a) out.push_back(from_node(v));
    return out;
  }
  if (auto s = node.value<std::string>(); s && node.is_string()) return *s;
  if (node.is_integer()) return *node.value<int64_t>();
  if (node.is_floating_point()) return *node.value<double>();
  if (node.is_boolean()) return *node.value<bool>();
  // Dates and times keep their written form.
  std::ostringstream os;
  if (const auto* d = node.as_date()) os << d->get();
  if (const auto* t = node.as_time()) os << t->get();
  if (const auto* dt = node.as_date_time()) os << dt->get();
  return os.str();
}

}  // namespace

Result<Value> parse_toml(std::string_view text, std::string_view origin) {
  try {
    toml::table table = toml::parse(text, origin);
    return from_node(table);
  } catch (const toml::parse_error& e) {
    const auto& begin = e.source().begin;
    return Error(ErrorKind::config(ConfigError{std::string(e.description()) + " at line " + std::to_string(begin.line) +
                                               " column " + std::to_string(begin.column) + " in " +
                                               std::string(origin)}));
  }
}

}  // namespace zoral::settings
