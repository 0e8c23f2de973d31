#include "core/settings/value.h"

#include <cmath>

#include <fmt/format.h>

#include "core/error/debug_text.h"
#include "core/serde/error.h"

namespace zoral::settings {
namespace {

std::string float_text(double d) {
  if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e16) return fmt::format("{}", static_cast<int64_t>(d));
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  return fmt::format("{}", d);
}

}  // namespace

const Value* Value::find(std::string_view key) const {
  const Table* t = get<Table>();
  if (t == nullptr) return nullptr;
  for (const auto& [k, v] : *t) {
    if (k == key) return &v;
  }
  return nullptr;
}

bool Value::scalar_text(std::string& out) const {
  if (auto b = get<bool>()) {
    out = *b ? "true" : "false";
  } else if (auto i = get<int64_t>()) {
    out = std::to_string(*i);
  } else if (auto u = get<uint64_t>()) {
    out = std::to_string(*u);
  } else if (auto d = get<double>()) {
    out = float_text(*d);
  } else if (auto s = get<std::string>()) {
    out = *s;
  } else {
    return false;
  }
  return true;
}

std::string Value::describe() const {
  if (is_null()) return "unit value";
  if (auto b = get<bool>()) return serde::text::boolean(*b);
  if (auto i = get<int64_t>()) return serde::text::integer(std::to_string(*i));
  if (auto u = get<uint64_t>()) return serde::text::integer(std::to_string(*u));
  if (auto d = get<double>()) return serde::text::floating(float_text(*d));
  if (auto s = get<std::string>()) return "string " + debug_quote(*s);
  if (is_array()) return "sequence";
  return "map";
}

std::string Value::debug() const {
  if (is_null()) return "None";
  if (auto s = get<std::string>()) return debug_quote(*s);
  if (auto a = get<Array>()) {
    std::string out = "[";
    for (size_t i = 0; i < a->size(); ++i) out += (i ? ", " : "") + (*a)[i].debug();
    return out + "]";
  }
  if (auto t = get<Table>()) {
    std::string out = "{";
    for (size_t i = 0; i < t->size(); ++i) out += (i ? ", " : "") + debug_quote((*t)[i].first) + ": " + (*t)[i].second.debug();
    return out + "}";
  }
  std::string text;
  scalar_text(text);
  return text;
}

}  // namespace zoral::settings
