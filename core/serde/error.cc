#include "core/serde/error.h"

namespace zoral::serde::text {

std::string invalid_type(std::string_view found, std::string_view expected) {
  return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t count, std::string_view expected) {
  return "invalid length " + std::to_string(count) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

std::string duplicate_field(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }

namespace {
std::string unknown(std::string_view what, std::string_view name, std::span<const std::string_view> names) {
  std::string out = "unknown " + std::string(what) + " `" + std::string(name) + "`, ";
  if (names.empty()) return out + "there are no " + std::string(what) + "s";
  return out + "expected " + name_list(names);
}
}  // namespace

std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  return unknown("variant", name, names);
}

std::string unknown_field(std::string_view key, std::span<const std::string_view> names) {
  return unknown("field", key, names);
}

std::string name_list(std::span<const std::string_view> names) {
  auto quoted = [](std::string_view n) { return "`" + std::string(n) + "`"; };
  if (names.size() == 1) return quoted(names[0]);
  if (names.size() == 2) return quoted(names[0]) + " or " + quoted(names[1]);
  std::string out = "one of ";
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k) out += ", ";
    out += quoted(names[k]);
  }
  return out;
}

std::string with_elements(std::string_view expected, std::size_t count) {
  return std::string(expected) + " with " + std::to_string(count) + (count == 1 ? " element" : " elements");
}

std::string elements_in(std::size_t count, std::string_view container) {
  return std::to_string(count) + (count == 1 ? " element in " : " elements in ") + std::string(container);
}

std::string integer(std::string_view digits) { return "integer `" + std::string(digits) + "`"; }
std::string floating(std::string_view shown) { return "floating point `" + std::string(shown) + "`"; }
std::string boolean(bool v) { return v ? "boolean `true`" : "boolean `false`"; }

}  // namespace zoral::serde::text
