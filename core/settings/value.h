// value.h — the untyped settings tree that every source (TOML, JSON, YAML, environment,
// settings tool) is read into before the layers are merged and the records read from it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zoral::settings {

class Value;
using Array = std::vector<Value>;
// Entries in source order; a key may occur twice, which the record readers refuse.
using Table = std::vector<std::pair<std::string, Value>>;

class Value {
 public:
  using Storage = std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string, Array, Table>;

  Value() = default;
  Value(bool b) : v_(b) {}                          // NOLINT
  Value(int64_t i) : v_(i) {}                       // NOLINT
  Value(int i) : v_(int64_t{i}) {}                  // NOLINT
  Value(uint64_t u) : v_(u) {}                      // NOLINT
  Value(double d) : v_(d) {}                        // NOLINT
  Value(std::string s) : v_(std::move(s)) {}        // NOLINT
  Value(const char* s) : v_(std::string(s)) {}      // NOLINT
  Value(Array a) : v_(std::move(a)) {}              // NOLINT
  Value(Table t) : v_(std::move(t)) {}              // NOLINT

  bool is_null() const { return v_.index() == 0; }
  bool is_table() const { return std::holds_alternative<Table>(v_); }
  bool is_array() const { return std::holds_alternative<Array>(v_); }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&v_);
  }
  template <class T>
  T* get() {
    return std::get_if<T>(&v_);
  }
  const Storage& storage() const { return v_; }

  // The first entry of a table with this key, or null.
  const Value* find(std::string_view key) const;

  // How a wrong value is named in errors: string "abc", integer `3`, boolean `true`, map, sequence, unit value.
  std::string describe() const;
  // Compact diagnostic form: {"k": 1, "s": "x"}, [1, 2], None for null.
  std::string debug() const;
  // The written form of a scalar for a text field; nothing for tables, lists and null.
  bool scalar_text(std::string& out) const;

 private:
  Storage v_;
};

}  // namespace zoral::settings
