// dyn_value.h — the value a compiled Lucene filter is tested against: a JSON value, or a
// provider object that answers JSON Pointer lookups itself.
#pragma once

#include <optional>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace zoral::lucene {

class DynValue;

// An object that reads JSON Pointer paths its own way.
class DynValueProvider {
 public:
  virtual ~DynValueProvider() = default;
  virtual std::optional<DynValue> pointer(std::string_view path) const = 0;
};

class DynValue {
 public:
  enum class Kind { Null, Bool, Number, String, Array, Object, Provider };

  DynValue(nlohmann::json value) : v_(std::move(value)) {}  // NOLINT: a JSON value is a DynValue
  // Borrows the provider, which must outlive this value.
  explicit DynValue(const DynValueProvider& provider) : v_(&provider) {}

  Kind kind() const;
  // The text of a String value; nothing for every other kind (numbers are not turned into text).
  std::optional<std::string_view> as_str() const;
  // A Provider answers for itself; a JSON value resolves the path as an RFC 6901 pointer and
  // gives a deep copy of what it finds.
  std::optional<DynValue> pointer(std::string_view path) const;

  const nlohmann::json* json() const { return std::get_if<nlohmann::json>(&v_); }
  const DynValueProvider* provider() const {
    auto* p = std::get_if<const DynValueProvider*>(&v_);
    return p ? *p : nullptr;
  }

 private:
  std::variant<nlohmann::json, const DynValueProvider*> v_;
};

// RFC 6901 resolution on a JSON value: the addressed sub-value, or null when the path
// designates nothing.
const nlohmann::json* json_pointer(const nlohmann::json& value, std::string_view path);

}  // namespace zoral::lucene
